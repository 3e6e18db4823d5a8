#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vectors.h"

// The records a bundle adjustment works on, in single precision, as the
// reconstruction hands them over (bundle_adjust.h).
//
// Camera model: a world point X maps to q = R X + t and projects to
// f (q.x / q.z, q.y / q.z), measured from the principal point. R is handed
// over as a 3 x 3 row-major matrix that may carry a mirrored third row (the
// reconstruction's cameras look along -z, and it flips that row so that the
// points in front have q.z > 0); the adjuster keeps the mirror and adjusts
// the rotation beside it.

// One camera: 16 values, 64 bytes.
struct BundleCamera {
    float focal = 0.0f;
    float t[3] = {0.0f, 0.0f, 0.0f};
    float R[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Radial distortion; held at 0 (type -1: no distortion is adjusted).
    float radial = 0.0f;
    int32_t distortionType = -1;
    float unused = 0.0f;
};
static_assert(sizeof(BundleCamera) == 64, "a camera record is 16 four-byte values");

// One point: x, y, z and a fourth value 0.
struct BundlePoint {
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    float w = 0.0f;
};
static_assert(sizeof(BundlePoint) == 16, "a point record is four floats");

// Parallel lists, one entry per projection: the measurement (pixels from
// the principal point), the point and the camera it belongs to.
struct BundleProjections {
    std::vector<Point2f> measurements;
    std::vector<int32_t> points;
    std::vector<int32_t> cameras;

    size_t size() const { return measurements.size(); }
    void add(Point2f measurement, int32_t point, int32_t camera) {
        measurements.push_back(measurement);
        points.push_back(point);
        cameras.push_back(camera);
    }
};

struct BundleSettings {
    // 0: silent; otherwise the solver reports its iterations on standard output.
    int verbosity = 0;
    // The iterations stop once the mean squared error per projection falls
    // below this.
    float mseThreshold = 0.1f;
    int maxIterations = 100;
};

struct BundleResult {
    // Iterations whose step was accepted; 0 when none improved the error.
    int successfulIterations = 0;
    // Final mean squared reprojection error per projection (pixels squared,
    // x and y together).
    float meanSquaredError = 0.0f;
};

// Adjusts the cameras and points in place from the projections. The lists
// are checked first: an index outside them throws a text naming it, with
// nothing changed.
using BundleSolver = std::function<BundleResult(
    std::vector<BundleCamera>& cameras, std::vector<BundlePoint>& points,
    const BundleProjections& projections, const BundleSettings& settings)>;
