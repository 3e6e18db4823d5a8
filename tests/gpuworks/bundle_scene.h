#pragma once

// A slice for the bundle adjustment's tests and benchmark: cameras on an arc
// around a cloud of points (so that the focal length is observable, which a
// straight path leaves free), observed with scene_slice's noise, and a start
// off the truth. Conventions of camRecord.h.

#include <cmath>
#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "bundle_records.h"
#include "reconData.h"
#include "scene_draws.h"
#include "scene_slice.h"
#include "trackPoint.h"

namespace bundle_scene {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr double kOrbitRadius = 6.0;

// `cameras` cameras on an arc of 40 degrees (radius 6, heights +-0.3) looking
// at the origin, `points` points in a box of 3 x 2 x 2 about it, W x H frames.
inline scene::SliceTruth orbitSlice(reconData& state, int cameras, int points,
                                    const scene::TrackOptions& options, double fov = 40.0,
                                    int width = 640, int height = 480) {
    scene::SliceTruth truth;
    truth.width = width;
    truth.height = height;
    truth.fovDegrees = fov;
    scene::Draws draws(options.seed + 100);
    for (int k = 0; k < cameras; ++k) {
        const double a = (cameras > 1 ? -20.0 + 40.0 * k / (cameras - 1) : 0.0) * kDegree;
        const Point3d C{kOrbitRadius * std::sin(a), 0.3 * std::cos(3.0 * a + k),
                        kOrbitRadius * std::cos(a)};
        // Backward axis z towards the camera, x = up x z, y = z x x.
        const double n = std::sqrt(C.x * C.x + C.y * C.y + C.z * C.z);
        const double z[3] = {C.x / n, C.y / n, C.z / n};
        double x[3] = {z[2], 0.0, -z[0]};
        const double nx = std::sqrt(x[0] * x[0] + x[2] * x[2]);
        x[0] /= nx;
        x[2] /= nx;
        const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                             z[0] * x[1] - z[1] * x[0]};
        Matrix<double> R(3, 3);
        for (int c = 0; c < 3; ++c) {
            R.at(0, c) = x[c];
            R.at(1, c) = y[c];
            R.at(2, c) = z[c];
        }
        truth.images.push_back(k);
        truth.rotations.push_back(R);
        truth.centres.push_back(C);
    }
    for (int i = 0; i < points; ++i)
        truth.points.push_back(
            Point3d{draws.between(-1.5, 1.5), draws.between(-1.0, 1.0), draws.between(-1.0, 1.0)});
    scene::observeSlice(state, truth, options);
    truth.baseline = 0.0;
    if (!truth.centres.empty()) {
        const Point3d& a = truth.centres.front();
        const Point3d& b = truth.centres.back();
        truth.baseline = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                   (a.z - b.z) * (a.z - b.z));
    }
    return truth;
}

// Moves `share` of the seen observations by exactly `pixels` in a random
// direction.
inline void moveObservations(reconData& state, double share, double pixels, uint32_t seed) {
    scene::Draws draws(seed);
    for (std::vector<trackPoint>& track : state.vtable)
        for (trackPoint& p : track) {
            if (!isSeen(p) || draws.next() >= share) continue;
            const double a = draws.between(0.0, 2.0 * M_PI);
            p.x = p.xCopy = static_cast<float>(p.x + pixels * std::cos(a));
            p.y = p.yCopy = static_cast<float>(p.y + pixels * std::sin(a));
        }
}

// The start of the tests: every rotation off by `degrees`, every centre by
// `centreShare` of its distance from the cloud, every point by 1 % of its
// distance from the middle camera, and the focal length `focalShare` long.
inline void perturbStart(sliceData& slice, double degrees, double centreShare, double focalShare,
                         uint32_t seed) {
    const Point3d& a = slice.cid.front().centre;
    const Point3d& b = slice.cid.back().centre;
    const double baseline = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                      (a.z - b.z) * (a.z - b.z));
    scene::StartPerturbation start;
    start.rotationDegrees = degrees;
    start.centreShare = baseline > 0.0 ? centreShare * kOrbitRadius / baseline : 0.0;
    start.pointShare = 0.01;
    const double t = std::tan(slice.fov * kDegree * 0.5) / (1.0 + focalShare);
    start.fovDegrees = 2.0 * std::atan(t) / kDegree - slice.fov;
    start.seed = seed;
    scene::perturbSlice(slice, start);
}

// The mean squared reprojection error of the records, in the solver's model
// (bundle_records.h), written out plainly.
inline double meanSquaredError(const std::vector<BundleCamera>& cameras,
                               const std::vector<BundlePoint>& points,
                               const BundleProjections& projections) {
    double sum = 0.0;
    for (size_t i = 0; i < projections.size(); ++i) {
        const BundleCamera& c = cameras[projections.cameras[i]];
        const float* X = points[projections.points[i]].xyz;
        double q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = c.R[3 * r] * double(X[0]) + c.R[3 * r + 1] * double(X[1]) +
                   c.R[3 * r + 2] * double(X[2]) + c.t[r];
        const double dx = c.focal * q[0] / q[2] - projections.measurements[i].x;
        const double dy = c.focal * q[1] / q[2] - projections.measurements[i].y;
        sum += dx * dx + dy * dy;
    }
    return projections.size() > 0 ? sum / static_cast<double>(projections.size()) : 0.0;
}

// The records of the true cameras and points, as the driver hands them over
// (pose with its third row negated, f = (H / 2) / tan(fov / 2)).
inline std::vector<BundleCamera> trueCameras(const scene::SliceTruth& truth) {
    std::vector<BundleCamera> cameras;
    const double f = 0.5 * truth.height / std::tan(truth.fovDegrees * kDegree * 0.5);
    for (size_t k = 0; k < truth.centres.size(); ++k) {
        BundleCamera c;
        c.focal = static_cast<float>(f);
        const Matrix<double>& R = truth.rotations[k];
        const Point3d& C = truth.centres[k];
        for (int r = 0; r < 3; ++r) {
            const double sign = r == 2 ? -1.0 : 1.0;
            for (int j = 0; j < 3; ++j) c.R[3 * r + j] = static_cast<float>(sign * R.at(r, j));
            c.t[r] = static_cast<float>(-sign *
                                        (R.at(r, 0) * C.x + R.at(r, 1) * C.y + R.at(r, 2) * C.z));
        }
        cameras.push_back(c);
    }
    return cameras;
}

}  // namespace bundle_scene
