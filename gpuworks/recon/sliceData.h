#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "camRecord.h"
#include "vectors.h"

// The working set of one slice: a window of consecutive images, every
// camsInc-th of them a camera (cid, in image order). Conventions of
// camRecord.h. Points are in the slice's own coordinates.
//
// A copy (construction or assignment) takes the seven point and index lists,
// the cameras, scale, fov, aspect, the principal point and both neighbour
// transforms (a source matrix without a block leaves the target's as it
// was); it does not take error, the two residuals and unsaved: a new copy
// starts with 0, 0 and false, an assigned one keeps its own.
class sliceData {
public:
    sliceData() = default;
    sliceData(const sliceData& other);
    sliceData& operator=(const sliceData& other);

    // Gives every camera the slice's aspect and principal point, then its
    // angle (setCameraFov with float(fov)).
    void applyAngleToCameras();

    // Working points; entry i belongs to track hashindices[i].
    std::vector<Point3d> GlobRes;
    std::vector<int32_t> hashindices;
    // One back-projected point per entry of hashindicesC.
    std::vector<Point3d> bpPoints;
    // The tracks that enough cameras of the slice see.
    std::vector<int32_t> hashindicesC;
    // Point subset of the fitting stages.
    std::vector<Point3d> superMedB;
    // Output points (chosen from bpPoints) and their colours (0 .. 255).
    std::vector<Point3d> bpData;
    std::vector<Point3d> bpDataColor;
    std::vector<camRecord> cid;
    double scale = 1.0;
    // Field of view of the slice in degrees.
    double fov = 53.0;
    // Mean reprojection error in pixels.
    double error = 0.0;
    float aspect = 1.0f;
    // Principal point given to every camera of the slice.
    float centerX = 0.0f;
    float centerY = 0.0f;
    // Transforms between the stored copy of this slice and the next and the
    // previous stored slice (4 x 4), with the residual (angle defect) of each.
    Matrix<double> toNext{4, 4};
    Matrix<double> toPrev{4, 4};
    float toNextResidual = 0.0f;
    float toPrevResidual = 0.0f;
    // Set when the slice was rebuilt or iterated; cleared when it is stored.
    bool unsaved = false;

private:
    void copyContent(const sliceData& other);
};
