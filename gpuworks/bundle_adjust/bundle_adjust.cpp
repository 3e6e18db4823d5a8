/*
 * Refines the poses, the common field of view and the leading points of the current slice through
 * a solver passed in by the caller. bundleAdjustSlice copies cameras and points into
 * single-precision records, gathers the projections and lets the solver change the copies. The
 * slice is modified only in writeBack, once the solver has made progress, correction is off and
 * the result is accepted. Record j stands for slice.cid[j] and point k for slice.GlobRes[k]
 * throughout, so neither list may be reordered in between.
 */
#include "bundle_adjust.h"

#include <cmath>
#include <iomanip>
#include <vector>

#include "ConsoleLine.h"
#include "Matrix.h"
#include "Stopwatch.h"
#include "bundle_adjust_hook.h"
#include "ceres_bundle_solver.h"
#include "err.h"
#include "invariant.h"
#include "lens_model.h"
#include "pointCloudResult.h"
#include "pose_matrices.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "trace_line.h"

namespace {

constexpr size_t kMostCameras = 15;
constexpr double kHalfDegree = 0.008726646259971648;          // pi / 360
constexpr double kDegreesPerHalfRadian = 114.59155902616465;  // 360 / pi

// The pose of `camera` with its third row negated, as a record.
BundleCamera cameraRecord(const camRecord& camera, double sliceFov) {
    // The loops below read rows 0 to 2 and columns 0 to 3 of the pose.
    if (camera.pose.getRows() < 4 || camera.pose.getCols() < 4)
        err("%s", ("bundle adjustment: camera of image " + std::to_string(camera.imageIndex) +
                   " has no pose")
                      .c_str());
    BundleCamera record;
    // kHalfDegree halves the angle and converts it to radians in one step. A height of 480 and an
    // angle of 60 degrees give 240 / tan(30 degrees), about 415.7 pixels.
    record.focal = static_cast<float>(0.5 * camera.height / std::tan(sliceFov * kHalfDegree));
    for (int r = 0; r < 3; ++r) {
        // The sign applies to the row and its translation alike, so the whole third coordinate
        // flips: a point at z = -5 before the camera gets q.z = 5.
        const double sign = r == 2 ? -1.0 : 1.0;
        for (int c = 0; c < 3; ++c)
            record.R[3 * r + c] = static_cast<float>(sign * camera.pose.at(r, c));
        record.t[r] = static_cast<float>(sign * camera.pose.at(r, 3));
    }
    return record;
}

struct FocalSpread {
    float mean = 0.0f;
    float relative = 0.0f;
    float radialTerm = 0.0f;
};

// Prints "A=" with the field of view of each adjusted camera and sums the
// focal lengths as the acceptance rule reads them.
FocalSpread focalSpread(const std::vector<BundleCamera>& cameras, int imageHeight) {
    float sum = 0.0f, squares = 0.0f, radial = 0.0f;
    ConsoleLine line;
    line << "A=";
    for (const BundleCamera& c : cameras) {
        // The inverse of the focal length formula in cameraRecord: 240 / 415.7 gives 30 degrees,
        // doubled to 60 by the constant.
        const double fov = std::atan(0.5 * imageHeight / c.focal) * kDegreesPerHalfRadian;
        line << std::setw(12) << fov << " ";
        sum += c.focal;
        squares += c.focal * c.focal;
        // The Ceres solver leaves radial at 0, so this sum stays 0 with it.
        if (c.distortionType == -1) radial += c.focal * c.focal * c.radial;
    }
    line << "\n";
    const float count = static_cast<float>(cameras.size());
    FocalSpread spread;
    spread.mean = sum / count;
    // Standard deviation as the mean of squares less the squared mean. Focal lengths 400 and 420
    // give 168200 - 168100 = 100, so s = 10 and the relative spread is 10 / 410, about 0.024. For
    // nearly equal values rounding can push the difference below zero, and fabs keeps the root
    // from becoming NaN.
    const float s = std::sqrt(std::fabs(squares / count - spread.mean * spread.mean));
    spread.relative = s / std::fabs(spread.mean);
    spread.radialTerm = radial / count;
    return spread;
}

void writeBack(sliceData& slice, const std::vector<BundleCamera>& cameras,
               const std::vector<BundlePoint>& points, float fov) {
    for (size_t j = 0; j < cameras.size(); ++j) {
        const BundleCamera& record = cameras[j];
        const float* R = record.R;
        const float* t = record.t;
        // The mirror needs no undoing here: R[6] to R[8] and t[2] both carry the sign, and it
        // cancels in their products.
        const Point3d c{-(R[0] * t[0] + R[3] * t[1] + R[6] * t[2]),
                        -(R[1] * t[0] + R[4] * t[1] + R[7] * t[2]),
                        -(R[2] * t[0] + R[5] * t[1] + R[8] * t[2])};
        Matrix<double> rotation(3, 3);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) rotation.at(r, k) = (r == 2 ? -1.0 : 1.0) * R[3 * r + k];
        camRecord& camera = slice.cid[j];
        camera.pose = makePose(rotation, c);
        // Each camera gets the common angle, not the one from its own adjusted focal length. A
        // later adjustment starts from slice.fov, so that is set to match.
        setCameraFov(camera, fov);
        camera.centre = c;
    }
    slice.fov = fov;
    for (size_t k = 0; k < points.size(); ++k)
        slice.GlobRes[k] = Point3d{points[k].xyz[0], points[k].xyz[1], points[k].xyz[2]};
    for (size_t i = 0; i < slice.superMedB.size() && i < slice.GlobRes.size(); ++i)
        slice.superMedB[i] = slice.GlobRes[i];
}

}  // namespace

bool adjustmentAccepted(float meanSquaredError, float radialTerm, float fovDegrees,
                        float relativeSpread) {
    // A NaN in any argument makes its comparison false, so such a result is rejected.
    return meanSquaredError < 5.5f && std::fabs(radialTerm) < 1.0f && fovDegrees > 12.0f &&
           fovDegrees < 80.0f && relativeSpread < 0.07f;
}

void bundleAdjustSlice(reconData& state, const BundleSolver& solver) {
    if (intKey(initSegBlock(), "enableBtest") == 0) return;
    // Checked after the switch, so a disabled adjustment needs no current slice.
    INVARIANT(state.current != nullptr);
    sliceData& slice = *state.current;
    if (slice.cid.size() > kMostCameras) return;
    Stopwatch timer("CurrentNLM");

    std::vector<BundleCamera> cameras;
    for (const camRecord& camera : slice.cid) cameras.push_back(cameraRecord(camera, slice.fov));

    // The fraction is dropped: 1001 points at a share of 0.75 give 750. Later entries of GlobRes
    // take no part.
    const size_t n =
        static_cast<size_t>(static_cast<float>(slice.GlobRes.size()) * state.inlierShare);
    INVARIANT(slice.hashindices.size() >= n);
    const bool corrected = cloudResults->correctionOn;
    std::vector<BundlePoint> points(n);
    BundleProjections projections;
    for (size_t k = 0; k < n; ++k) {
        const int32_t track = slice.hashindices[k];
        for (size_t j = 0; j < slice.cid.size(); ++j) {
            const camRecord& camera = slice.cid[j];
            const trackPoint* seen = state.observation(track, camera.imageIndex);
            if (seen == nullptr || !isSeen(*seen)) continue;
            Point2f xy{seen->x, seen->y};
            // The correction works on image coordinates, so it comes before the principal point is
            // subtracted.
            if (corrected) xy = applyLensCorrection(cloudResults->correction, xy);
            projections.add(Point2f{xy.x - camera.cx, xy.y - camera.cy}, static_cast<int32_t>(k),
                            static_cast<int32_t>(j));
        }
        const Point3d& p = slice.GlobRes[k];
        points[k].xyz[0] = static_cast<float>(p.x);
        points[k].xyz[1] = static_cast<float>(p.y);
        points[k].xyz[2] = static_cast<float>(p.z);
    }
    ConsoleLine() << cameras.size() << " cameras; " << n << " points; " << projections.size()
                  << " projections\n";

    BundleSettings settings;
    settings.verbosity = getDebugMode();
    const BundleResult result = solver(cameras, points, projections, settings);
    // An empty camera list would make focalSpread divide by zero.
    if (result.successfulIterations == 0 || cameras.empty()) return;

    const FocalSpread spread = focalSpread(cameras, state.H);
    ConsoleLine() << "stdN:" << spread.relative << " BOK:" << result.successfulIterations << "\n";
    const float fov =
        static_cast<float>(std::atan(1.0 / (2.0 * spread.mean / state.H)) * kDegreesPerHalfRadian);
    // With correction on, the run ends as a report: the lines above are printed and the slice
    // stays as it was.
    if (corrected) return;
    if (!adjustmentAccepted(result.meanSquaredError, spread.radialTerm, fov, spread.relative))
        return;
    trace_text("set DF_ANGLE!!!!!!!!!!!!!!!!!!!!!!!!!");
    writeBack(slice, cameras, points, fov);
}

void bundleAdjustWithCeres(reconData& state) { bundleAdjustSlice(state, solveBundleWithCeres); }

void installBundleAdjustment() { setBundleAdjuster(&bundleAdjustWithCeres); }
