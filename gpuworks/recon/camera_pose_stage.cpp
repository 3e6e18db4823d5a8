/*
 * Refits the pose of each camera in a slice in parallel blocks, then adjusts the slice's field of
 * view from what the fits had in common. A block writes to its own cameras and its own
 * LogDeterminants entry, so the workers need no lock. The field of view is read inside the region
 * and changed after it, so all cameras of one call use the same value and the new one reaches them
 * at the next call.
 */
#include "camera_pose_stage.h"

#include <cmath>

#include "camera_center_search.h"
#include "invariant.h"
#include "least_squares_fits.h"
#include "matrix_algebra.h"
#include "pointCloudResult.h"
#include "pose_matrices.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_keys.h"
#include "svd_decompose.h"
#include "usable_point.h"

namespace {

// The bounds are reciprocal, so the accepted logarithms lie evenly about zero, within about
// +-0.005.
constexpr double kLowestDeterminant = 0.9950248756218907;  // 1 / 1.005
constexpr double kHighestDeterminant = 1.005;
constexpr float kLargestAngleStep = 0.01f;

struct LogDeterminants {
    double sum = 0.0;
    double count = 0.0;
};

// The centre of camera c by the robust three-point search on the usable
// points it sees.
Point3d robustCentre(const reconData& state, const sliceData& slice,
                     const std::vector<Point3d>& points, const camRecord& camera) {
    // P and O grow together, so entry i of both belongs to the same track.
    std::vector<Point3d> P;
    std::vector<Point2f> O;
    for (size_t j = 0; j < points.size(); ++j) {
        Point2f o;
        if (!isUsablePoint(points[j])) continue;
        if (!state.presentObservation(slice.hashindices[j], camera.imageIndex, o)) continue;
        P.push_back(points[j]);
        O.push_back(o);
    }
    double score = 0.0;
    return robustCameraCenterP3P(P, O, Point2f{camera.sx, camera.sy}, Point2f{camera.cx, camera.cy},
                                 &score);
}

void refineCamera(sliceData& slice, int c, bool flag, bool keepFitted, LogDeterminants& stats) {
    camRecord& camera = slice.cid[c];
    // Aspect and field of view go in first, because the centre search and the rotation fit below
    // read the camera's scales.
    camera.aspect = slice.aspect;
    setCameraFov(camera, static_cast<float>(slice.fov));
    Point3d C = camera.centre;
    Matrix<double> R;
    if (!flag) {
        C = robustCentre(*pointRef, slice, slice.superMedB, camera);
        fitCameraRotation(slice, slice.superMedB, c, C, R);
    } else {
        fitCameraRotation(slice, slice.superMedB, c, C, R);
        // The determinant must be taken before the orthonormalisation, which would remove the
        // scale that it measures.
        const double d = determinant(R);
        // The range test also keeps zero, negative and NaN determinants away from the logarithm.
        if (kLowestDeterminant < d && d < kHighestDeterminant) {
            stats.sum += static_cast<double>(std::log(static_cast<float>(d)));
            stats.count += 1.0;
        }
    }
    if (!keepFitted) orthogonalize(R);
    camera.pose = makePose(R, C);
    camera.centre = C;
    camera.rotation = R;
    camera.poseFitted = 1;
}

}  // namespace

float poseAngleStep(double logSum, double count) {
    // A sum of 0.004 over 10 cameras gives 0.008 and is returned as it is; 0.01 over 10 gives 0.02
    // and is cut to 0.01.
    const float d = static_cast<float>(logSum * 20.0 / count);
    if (d < -kLargestAngleStep) return -kLargestAngleStep;
    if (d > kLargestAngleStep) return kLargestAngleStep;
    return d;
}

void fitCameraRotation(const sliceData& slice, const std::vector<Point3d>& points, int c,
                       const Point3d& C, Matrix<double>& R) {
    INVARIANT(points.size() <= slice.hashindices.size());
    const reconData& state = *pointRef;
    const camRecord& camera = slice.cid[c];
    std::vector<Point3d> bearings, directions;
    for (size_t j = 0; j < points.size(); ++j) {
        const Point3d& X = points[j];
        Point2f o;
        if (!isUsablePoint(X)) continue;
        if (!state.presentObservation(slice.hashindices[j], camera.imageIndex, o)) continue;
        // The bearing has z = -1 before scaling, so the camera looks along its negative z axis.
        // With p = 0 and q = 0.75, r is 1.25 and the unit bearing (0, 0.6, -0.8).
        const float p = (o.x - camera.cx) * camera.sx;
        const float q = (o.y - camera.cy) * camera.sy;
        const float r = std::sqrt(q * q + 1.0f + p * p);
        if (r > 0.0f) {
            const float inverse = 1.0f / r;
            bearings.push_back(Point3d{p * inverse, q * inverse, -inverse});
        } else {
            // Since r is at least 1 for ordinary numbers, this branch takes NaN; the zero entry
            // keeps bearings and directions the same length.
            bearings.push_back(Point3d{});
        }
        directions.push_back(unitVector(Point3d{X.x - C.x, X.y - C.y, X.z - C.z}));
    }
    fitLinear3D(directions, bearings, R);
}

void refineCameraPoses(sliceData& slice, bool flag) {
    INVARIANT(slice.superMedB.size() <= slice.hashindices.size());
    const int bShift = optionalIntKey(iterateBlock(), "bShift", 1);
    const pointCloudResult& model = *cloudResults;
    const bool keepFitted = flag && model.correctionOn && bShift == 1;
    const int m = static_cast<int>(slice.cid.size());
    LogDeterminants stats[BlockPool::kBlocks];
    pointRef->blocks.run(m, [&](int block, int begin, int end) {
        for (int c = begin; c < end; ++c) refineCamera(slice, c, flag, keepFitted, stats[block]);
    });
    // The block sums are added in a fixed order, so the rounding does not depend on which block
    // ends first.
    const double s = (stats[0].sum + stats[2].sum) + (stats[1].sum + stats[3].sum);
    const double w = (stats[0].count + stats[2].count) + (stats[1].count + stats[3].count);
    // A zero count means that no determinant was accepted, or that flag was false, and would
    // otherwise be the divisor.
    if (w != 0.0 && !model.fullRun) slice.fov += poseAngleStep(s, w);
}
