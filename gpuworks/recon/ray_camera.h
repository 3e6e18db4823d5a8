#pragma once

#include "Matrix.h"
#include "camRecord.h"
#include "vectors.h"

// A camera of a slice as the rays cast from it need it (conventions of
// camRecord.h): W, the transpose of the pose's 3 x 3 block, turns camera-frame
// directions into world directions; the centre is the last column of the
// pose's inverse (undivided); image is the camera's image index. The pose
// must be 4 x 4.
struct RayCamera {
    Matrix<double> toWorld;
    Point3d centre;
    int image = 0;
};

RayCamera rayCamera(const camRecord& camera);

// The camera-frame viewing direction ((x - cx) sx, (y - cy) sy, -1) of an
// image point, the two products in single precision.
Point3d viewingDirection(const camRecord& camera, Point2f p);
