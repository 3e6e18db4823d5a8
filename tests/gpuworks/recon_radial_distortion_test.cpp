// estimateRadialDistortion: the coefficients from the radii of the leading
// points, which points and observations take part, and the degenerate fit.

#include <gtest/gtest.h>

#include <cmath>

#include "radial_distortion.h"
#include "recon_stage_support.h"

namespace {

using recon_test::observationOf;
using recon_test::ReconState;

constexpr double kK0 = 0.006, kK1 = -3e-4;

// Five cameras at the truth seeing 80 points through the lens; point 0 and
// point 79 can be spoiled.
struct LensSlice {
    ReconState s;
    reconData& r = s.state();
    LensSlice() {
        scene::SliceTruth truth = recon_test::lineTruth(5, recon_test::cloudPoints(80));
        scene::TrackOptions lens;
        lens.k0 = kK0;
        lens.k1 = kK1;
        recon_test::placeTruth(s, truth, lens);
    }
    void estimate(double K[3]) { estimateRadialDistortion(*r.current, K); }
};

TEST(RadialDistortion, RecoversTheLensFromTheTruth) {
    LensSlice f;
    double K[3] = {5.0, 5.0, 5.0};
    f.estimate(K);
    std::printf("K0 %.8f (true %.8f), K1 %.9f (true %.9f)\n", K[0], kK0, K[1], kK1);
    EXPECT_NEAR(K[0], kK0, 2e-6);
    EXPECT_NEAR(K[1], kK1, 5e-7);
    EXPECT_EQ(K[2], 0.0);
}

TEST(RadialDistortion, WhichPointsAndObservationsTakePart) {
    struct Case {
        const char* name;
        // The entry spoiled: 0 (leading) or 79 (beyond int(80 * 0.7) = 56).
        int entry;
        // The point put there; the true one when `keepPoint`.
        bool keepPoint;
        Point3d point;
        // Its observation in every camera; NAN keeps the true one.
        float x;
        bool used;
    };
    const Case cases[] = {
        {"x exactly 0 is skipped", 0, false, {0.0, 1.0, -5.0}, 600.0f, false},
        {"y exactly 0 is skipped", 0, false, {1.0, 0.0, -5.0}, 600.0f, false},
        {"a subnormal x is skipped", 0, false, {1e-310, 1.0, -5.0}, 600.0f, false},
        {"an infinite z is skipped", 0, false, {1.0, 1.0, INFINITY}, 600.0f, false},
        {"z exactly 0 is used", 0, false, {1.0, 1.0, 0.0}, 600.0f, true},
        {"an observation at -2000 is absent", 0, true, {}, -2000.0f, false},
        {"one at -1999.9 is used", 0, true, {}, -1999.9f, true},
        {"a wrong observation of a leading point is used", 0, true, {}, 600.0f, true},
        {"beyond the leading share nothing is used", 79, false, {1.0, 1.0, 0.0}, 600.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LensSlice f;
        sliceData& slice = *f.r.current;
        if (!c.keepPoint) slice.GlobRes[c.entry] = c.point;
        for (size_t k = 0; k < slice.cid.size(); ++k) observationOf(f.r, c.entry, k).x = c.x;
        double K[3];
        f.estimate(K);
        const bool moved = std::fabs(K[0] - kK0) > 1e-4 || std::fabs(K[1] - kK1) > 1e-5;
        EXPECT_EQ(moved, c.used) << K[0] << " " << K[1];
    }
}

TEST(RadialDistortion, NullVectorWithoutFirstComponent) {
    // Every observation at radius 120 px (1 in units of the correction scale
    // of 640 x 480) while the projections spread: the scatter's null vector
    // is (0, 1, -1) / sqrt(2) up to its sign, so x0 is taken as 1.
    ReconState s;
    scene::SliceTruth truth = recon_test::lineTruth(1, recon_test::cloudPoints(40));
    recon_test::placeTruth(s, truth);
    reconData& r = s.state();
    const float cx = r.current->centerX, cy = r.current->centerY;
    const Point2f ring[4] = {{cx + 120, cy}, {cx - 120, cy}, {cx, cy + 120}, {cx, cy - 120}};
    for (int i = 0; i < 40; ++i) {
        trackPoint& o = observationOf(r, i, 0);
        o.x = ring[i % 4].x;
        o.y = ring[i % 4].y;
    }
    double K[3] = {1, 1, 1};
    estimateRadialDistortion(*r.current, K);
    EXPECT_NEAR(std::fabs(K[0]), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(K[1], -K[0], 1e-6);
    EXPECT_EQ(K[2], 0.0);
}

}  // namespace
