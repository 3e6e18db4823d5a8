#pragma once

// Hand-made slices for the refinement stages' tests: cameras and points with
// exact observations (scene_slice.h), and small accessors.

#include <cmath>
#include <vector>

#include "Matrix.h"
#include "reconData.h"
#include "recon_test_support.h"
#include "scene_slice.h"
#include "sliceData.h"
#include "slice_projection.h"
#include "transform_compose.h"

namespace recon_test {

// `cameras` cameras at images 0 .. cameras - 1 on the x axis, centres
// (step (k - cameras / 2), 0, 0), looking along -z (rotation I), 640 x 480,
// vertical fov 50 degrees, seeing `points`.
inline scene::SliceTruth lineTruth(int cameras, const std::vector<Point3d>& points,
                                   double step = 0.1) {
    scene::SliceTruth truth;
    truth.width = 640;
    truth.height = 480;
    truth.fovDegrees = 50.0;
    for (int k = 0; k < cameras; ++k) {
        truth.images.push_back(k);
        truth.rotations.push_back(identityMatrix(3));
        truth.centres.push_back(Point3d{step * (k - cameras / 2), 0.0, 0.0});
    }
    truth.points = points;
    return truth;
}

// A deterministic cloud of n points 4 to 7 units in front of the line
// cameras, inside their views.
inline std::vector<Point3d> cloudPoints(int n) {
    std::vector<Point3d> points;
    for (int i = 0; i < n; ++i) {
        const double depth = 4.0 + 3.0 * std::fmod(i * 0.618034, 1.0);
        points.push_back(Point3d{(std::fmod(i * 0.754878, 1.0) - 0.5) * 0.8 * depth,
                                 (std::fmod(i * 0.569840, 1.0) - 0.5) * 0.6 * depth, -depth});
    }
    return points;
}

// Observes the truth exactly (or with `options`) and makes it the current
// slice.
inline void placeTruth(ReconState& s, scene::SliceTruth& truth,
                       const scene::TrackOptions& options = {}) {
    scene::observeSlice(s.state(), truth, options);
    scene::placeSlice(s.state(), s.model(), truth);
}

// The stored observation of point i (track i) in camera k of current.
inline trackPoint& observationOf(reconData& r, int i, int k) {
    return *r.observation(r.current->hashindices[i], r.current->cid[k].imageIndex);
}

// The pixel of X in camera k of current (slice fov, y up).
inline Point2f pixelOf(const sliceData& slice, int k, const Point3d& X) {
    const Matrix<double> P = sliceProjection(slice, slice.cid[k]);
    double v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = P.at(r, 0) * X.x + P.at(r, 1) * X.y + P.at(r, 2) * X.z + P.at(r, 3);
    return Point2f{static_cast<float>(v[0] / v[2]), static_cast<float>(v[1] / v[2])};
}

inline bool samePoint(const Point3d& a, const Point3d& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace recon_test
