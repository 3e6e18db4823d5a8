#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Matrix.h"
#include "vectors.h"

class psv;

// Forward radial lens coefficients (lens_model.h).
struct LensCoefficients {
    double K0 = 0.0;
    double K1 = 0.0;
    double K2 = 0.0;
};

// The camera model and result record of a reconstruction run, reached
// through cloudResults (recon_context.h). Conventions of camRecord.h.
//
// The camera model is written on the step's thread between the parallel
// regions, which only read it; the one exception is the refit of the inverse
// lens coefficients, which correctPoint makes once under inverseFitLock when
// recomputeInverse is set (lens_model.h). Not copyable.
class pointCloudResult {
public:
    // A new record for W x H frames: no points, cameras or names, flags clear,
    // centre (W / 2, H / 2), aspect 1, field of view 40, coefficients 0, and
    // the pixel and correction scales derived (updateIntrinsics).
    pointCloudResult(int32_t W, int32_t H);
    pointCloudResult(const pointCloudResult&) = delete;
    pointCloudResult& operator=(const pointCloudResult&) = delete;

    // The record's name-space form "pns" (pns_record.cpp), declared as a new
    // member of `item`. Throws "MustBe pnt " for an item that is no struct
    // and "[pns] already found" for one that holds "pns"; the item is then
    // unchanged. Prints the timer line in any case.
    void save(psv& item) const;
    // Replaces the record's content by the "pns" value `pns` (outside input):
    // every member is checked first, and a missing or mistyped member, an
    // array of another shape or a "matind" entry beyond the file names throws
    // a text naming the member, with the record unchanged. After a read the
    // correction is on, K2 is 0, the scales are derived and the inverse
    // coefficients fitted anew; fullRun stays as it was.
    void read(const psv& pns);

    // The cloud's points in the common frame, one colour (0 .. 255) and one
    // stored-slice position per point.
    std::vector<Point3d> bigBpData;
    std::vector<Point3d> bigBpDataColor;
    std::vector<int32_t> bigBpDataSlice;
    // Per stored slice: its camera matrices (4 x 4, world to camera) and the
    // image index of each.
    std::vector<std::vector<Matrix<double>>> matrices;
    std::vector<std::vector<int32_t>> matind;
    // One image file name per image taken, in input order.
    std::vector<std::string> filenames;
    // The forward coefficients changed: the next correctPoint refits corr0 .. corr2.
    std::atomic<bool> recomputeInverse{false};
    // The lens polynomial takes part; while off every point passes unchanged.
    bool correctionOn = false;
    // Set for the final sweep of a run.
    bool fullRun = false;
    int32_t W = 0;
    int32_t H = 0;
    // Principal point in pixels (y up).
    Point2f center;
    // 2 tan(DF_ANGLE / 2) / H and aspect times that.
    Point2f pixelScale;
    // 0.15 of the image diagonal in pixels: the radius unit of the lens polynomial.
    double correctionScale = 0.0;
    double correctionScale_inv = 0.0;
    float aspect = 1.0f;
    LensCoefficients correction;
    // Inverse radial coefficients, fitted from correction by inverseCalibration.
    double corr0 = 0.0;
    double corr1 = 0.0;
    double corr2 = 0.0;
    // Vertical field of view in degrees.
    float DF_ANGLE = 40.0f;
    // Serialises the refit of the inverse coefficients (correctPoint).
    std::mutex inverseFitLock;
};
