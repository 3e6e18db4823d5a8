// A loadable module that links the bundle adjustment (and with it Ceres,
// glog and SuiteSparse), for the load, use and unload test.
#include <cmath>
#include <vector>

#include "ceres_bundle_solver.h"

// Adjusts 4 cameras of focal length 500 looking along +z at 40 points from a
// start 1 % off; returns the accepted steps, -1 after a failure.
extern "C" __attribute__((visibility("default"))) int bundleProbeAdjust() {
    std::vector<BundleCamera> cameras(4);
    std::vector<BundlePoint> points(40);
    BundleProjections projections;
    for (size_t j = 0; j < cameras.size(); ++j) {
        BundleCamera& c = cameras[j];
        c.focal = 500.0f;
        c.R[0] = c.R[4] = c.R[8] = 1.0f;
        c.t[0] = -0.2f * j;
    }
    for (size_t k = 0; k < points.size(); ++k) {
        const float X = std::sin(1.3f * k), Y = std::cos(0.7f * k), Z = 5.0f + std::sin(0.9f * k);
        for (size_t j = 0; j < cameras.size(); ++j)
            projections.add(Point2f{500.0f * (X + cameras[j].t[0]) / Z, 500.0f * Y / Z},
                            static_cast<int32_t>(k), static_cast<int32_t>(j));
        points[k].xyz[0] = 1.01f * X;
        points[k].xyz[1] = Y;
        points[k].xyz[2] = Z;
    }
    try {
        return solveBundleWithCeres(cameras, points, projections, BundleSettings{})
            .successfulIterations;
    } catch (...) {
        return -1;
    }
}
