// measureSliceError: the mean over the cameras of each camera's mean
// distance, which observations count, the progress line and what the stage
// hands to the cameras and the camera model.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pointCloudResult.h"
#include "recon_stage_support.h"
#include "slice_error.h"

namespace {

using recon_test::capturedStdout;
using recon_test::observationOf;
using recon_test::ReconState;

// One slice of 30 points whose observations fit it until a test moves them, so the distance
// measured afterwards comes from the test's own change. The reference r is bound through s, which
// therefore has to stay declared before it.
struct ErrorSlice {
    ReconState s;
    reconData& r = s.state();
    explicit ErrorSlice(int cameras, const scene::TrackOptions& options = {}) {
        scene::SliceTruth truth = recon_test::lineTruth(cameras, recon_test::cloudPoints(30));
        recon_test::placeTruth(s, truth, options);
    }
    sliceData& slice() { return *r.current; }
    // Moves every observation of camera k by dx pixels.
    void shift(int k, float dx) {
        for (size_t i = 0; i < slice().hashindices.size(); ++i) observationOf(r, i, k).x += dx;
    }
    double measure() {
        // The result is left in slice().error, not returned, so it is read after the call; the
        // capture keeps the progress line out of the test log.
        capturedStdout([&] { measureSliceError(slice()); });
        return slice().error;
    }
};

TEST(SliceError, MeanOverCamerasOfEachCamerasMean) {
    struct Case {
        const char* name;
        std::vector<float> shifts;
        // Cameras that see nothing.
        std::vector<int> blind;
        double error;
    };
    // The shifts are per camera, so row one is (0.5 + 1 + 1.5 + 2 + 2.5) / 5 = 1.5. Blinding
    // camera 4 removes its 2.5 but keeps the divisor: 5 / 5 = 1.0, not 5 / 4.
    const Case cases[] = {
        {"five cameras (blocks of 2, 2, 1, 0)", {0.5f, 1.0f, 1.5f, 2.0f, 2.5f}, {}, 1.5},
        {"a camera that sees nothing adds 0 and counts", {0.5f, 1.0f, 1.5f, 2.0f, 2.5f}, {4}, 1.0},
        {"one camera", {0.75f}, {}, 0.75},
        {"nine cameras (blocks of 3, 3, 3, 0)", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSlice f(static_cast<int>(c.shifts.size()));
        for (size_t k = 0; k < c.shifts.size(); ++k) f.shift(k, c.shifts[k]);
        // Runs after the shifts, because it overwrites them; -2000 itself already counts as
        // unseen.
        for (int k : c.blind)
            for (size_t i = 0; i < f.slice().hashindices.size(); ++i)
                observationOf(f.r, i, k).x = -2000.0f;
        EXPECT_NEAR(f.measure(), c.error, 2e-4);
    }
    // Without cameras the mean has nothing to divide by, and NaN is the expected answer, not 0.
    ErrorSlice none(3);
    none.slice().cid.clear();
    EXPECT_TRUE(std::isnan(none.measure()));
}

TEST(SliceError, WhichObservationsCount) {
    struct Case {
        const char* name;
        bool correction;
        Point3d point;
        float x;
        bool counted;
    };
    // With correction on, observations through a lens of K0 0.009 that the
    // model corrects; without, exact ones. Point 0 in camera 2 carries the
    // case.
    scene::TrackOptions lens;
    lens.k0 = 0.009;
    // A default point means that the true point 0 stays in place. The first two rows share the raw
    // x of -1999, so the lens correction alone decides between them.
    const Case cases[] = {
        {"corrected below -2000 is not counted", true, {}, -1999.0f, false},
        {"uncorrected -1999 is counted", false, {}, -1999.0f, true},
        {"exactly -2000 is not counted", false, {}, -2000.0f, false},
        {"a point with x exactly 0 is never counted", true, {0.0, 1.0, -5.0}, 100.0f, false},
        {"a point with y exactly 0 is never counted", true, {1.0, 0.0, -5.0}, 100.0f, false},
        {"z exactly 0 is counted", true, {1.0, 1.0, 0.0}, 100.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSlice f(4, c.correction ? lens : scene::TrackOptions{});
        f.s.model().correctionOn = c.correction;
        // Set even when correction is off, so those rows also show that the coefficients have no
        // effect without the switch.
        f.s.model().correction = LensCoefficients{0.009, 0.0, 0.0};
        if (c.point.x != 0.0 || c.point.y != 0.0 || c.point.z != 0.0) {
            f.slice().GlobRes[0] = c.point;
            f.slice().superMedB[0] = c.point;
        }
        observationOf(f.r, 0, 2).x = c.x;
        const double error = f.measure();
        // One miss of 1999 pixels, averaged over 30 points and then 4 cameras, still adds about
        // 16.7, far above 1.0.
        EXPECT_EQ(error > 1.0, c.counted) << error;
        // The upper bound also catches NaN, which the comparison with 1.0 would let pass in the
        // rows that are not counted.
        EXPECT_LT(error, c.counted ? 1e6 : 1e-3);
    }
}

TEST(SliceError, HandsTheSliceIntrinsicsOnAndPrintsItsLine) {
    ErrorSlice f(3);
    sliceData& slice = f.slice();
    // Five different values, so that a swapped pair of fields would show up in the cameras or in
    // the model.
    slice.fov = 47.5;
    slice.aspect = 1.25f;
    slice.centerX = 300.0f;
    slice.centerY = 250.0f;
    slice.scale = 2.0;
    const std::string out = capturedStdout([&] { measureSliceError(slice); });
    for (const camRecord& c : slice.cid) {
        EXPECT_EQ(c.aspect, 1.25f);
        EXPECT_EQ(c.cx, 300.0f);
        EXPECT_EQ(c.cy, 250.0f);
        EXPECT_EQ(c.fov, 47.5);
        EXPECT_EQ(c.sy, static_cast<float>(1.25 *
                                           (2.0 / (480 / std::tan(47.5f * 0.008726646259971648)))));
    }
    const pointCloudResult& model = f.s.model();
    EXPECT_EQ(model.DF_ANGLE, 47.5f);
    EXPECT_EQ(model.pixelScale.x,
              static_cast<float>(2.0 / (480 / std::tan(47.5f * 0.008726646259971648))));
    char expected[160];
    // The line is compared whole, so column widths, spelling and the closing newline are all fixed
    // here. The error is read after the call that computed it.
    std::snprintf(expected, sizeof expected, "Iter resut:%12g%12g%12g%10zu%16zu\n", 47.5,
                  slice.error, 2.0, slice.superMedB.size(), slice.GlobRes.size());
    EXPECT_EQ(out, expected);
}

}  // namespace
