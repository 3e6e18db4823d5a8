// correctAngle: the re-triangulation of every point (odd and even cameras,
// the mirror through the middle camera, partly seen points from the record
// centres) and the field-of-view step from the two halves' bend.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "angle_correction.h"
#include "pointCloudResult.h"
#include "recon_stage_support.h"

namespace {

using recon_test::observationOf;
using recon_test::reconKey;
using recon_test::ReconState;
using recon_test::samePoint;

const Point3d kOffset{0.3, 0.2, 1.0};
// Float observations and single-precision bearings over a 2 unit baseline
// place points 4 to 7 units away to about 1e-4.
constexpr double kPlaced = 5e-4;

Point3d plus(const Point3d& a, const Point3d& b) {
    return Point3d{a.x + b.x, a.y + b.y, a.z + b.z};
}

double distanceOf(const Point3d& a, const Point3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// `cameras` line cameras and `points` cloud points, all moved by kOffset so
// that the middle camera is not at the origin.
struct AngleSlice {
    psv params = scene::reconParamsBlock();
    ReconState s{640, 480, params};
    reconData& r = s.state();
    scene::SliceTruth truth;
    AngleSlice(int cameras, int points) {
        truth = recon_test::lineTruth(cameras, recon_test::cloudPoints(points), 0.3);
        for (Point3d& c : truth.centres) c = plus(c, kOffset);
        for (Point3d& p : truth.points) p = plus(p, kOffset);
        recon_test::placeTruth(s, truth);
    }
    sliceData& slice() { return *r.current; }
    Point3d middle() { return slice().cid[slice().cid.size() / 2].centre; }
    void hide(int point, int camera) { observationOf(r, point, camera).x = -2000.0f; }
    // Observations of point i at the projections of X (in front or not).
    void observeAt(int i, const Point3d& X) {
        for (size_t k = 0; k < slice().cid.size(); ++k) {
            const Point2f p = recon_test::pixelOf(slice(), static_cast<int>(k), X);
            observationOf(r, i, static_cast<int>(k)).x = p.x;
            observationOf(r, i, static_cast<int>(k)).y = p.y;
        }
    }
    void noAngleStep() { reconKey(params, "iterate", "angleCorr").rFloat() = 0.0f; }
};

TEST(AngleCorrection, RetriangulatesEveryPoint) {
    struct Case {
        const char* name;
        int cameras;
        // Point 0: hidden in these cameras; or observed at a point beyond the
        // middle camera.
        std::vector<int> hidden;
        bool beyondMiddle;
        // Point 0 ends at its truth, at the mirror of its truth through the
        // middle camera, or at (0, 0, 0).
        enum { kTruth, kMirrored, kOrigin } end;
    };
    const Case cases[] = {
        {"fully seen", 8, {}, false, Case::kTruth},
        {"odd and even cameras of a 5-camera slice", 5, {}, false, Case::kTruth},
        {"missing from one camera: from the others", 8, {3}, false, Case::kTruth},
        {"missing from one camera, beyond the middle: no mirror", 8, {3}, true, Case::kTruth},
        {"present in one camera only", 8, {0, 1, 2, 3, 4, 5, 6}, false, Case::kOrigin},
        {"beyond the middle camera: mirrored", 8, {}, true, Case::kMirrored},
        {"three cameras: one odd ray", 3, {}, false, Case::kOrigin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AngleSlice f(c.cameras, 30);
        f.noAngleStep();
        const Point3d M = f.middle();
        Point3d expected = f.truth.points[0];
        if (c.beyondMiddle) {
            // (M - X) . M < 0.
            const double length = distanceOf(M, Point3d{});
            expected = plus(M, Point3d{3.0 * M.x / length, 3.0 * M.y / length, 3.0 * M.z / length});
            f.observeAt(0, expected);
        }
        for (int k : c.hidden) f.hide(0, k);
        f.slice().superMedB.resize(10);
        correctAngle(f.slice());
        if (c.end == Case::kMirrored)
            expected = Point3d{2 * M.x - expected.x, 2 * M.y - expected.y, 2 * M.z - expected.z};
        if (c.end == Case::kOrigin) expected = Point3d{};
        const sliceData& slice = f.slice();
        EXPECT_LT(distanceOf(slice.GlobRes[0], expected), kPlaced);
        // The others: at their truth (fewer than four cameras: the origin).
        for (size_t i = 1; i < slice.GlobRes.size(); ++i)
            EXPECT_LT(distanceOf(slice.GlobRes[i], c.cameras < 4 ? Point3d{} : f.truth.points[i]),
                      kPlaced)
                << i;
        ASSERT_EQ(slice.superMedB.size(), 10u);
        for (size_t i = 0; i < 10; ++i)
            EXPECT_TRUE(samePoint(slice.superMedB[i], slice.GlobRes[i]));
    }
}

TEST(AngleCorrection, PartlySeenPointsCastFromTheRecordCentres) {
    // The record centres moved, the poses not: a point that one camera misses
    // moves with them, a fully seen one stays.
    AngleSlice f(8, 30);
    f.noAngleStep();
    f.hide(4, 6);
    const Point3d v{0.05, -0.02, 0.1};
    for (camRecord& c : f.slice().cid) c.centre = plus(c.centre, v);
    correctAngle(f.slice());
    EXPECT_LT(distanceOf(f.slice().GlobRes[4], plus(f.truth.points[4], v)), kPlaced);
    EXPECT_LT(distanceOf(f.slice().GlobRes[5], f.truth.points[5]), kPlaced);
}

TEST(AngleCorrection, FieldOfViewStep) {
    struct Case {
        const char* name;
        // Leading points (of int(40 x 0.7) = 28) left fully seen.
        int pairs;
        float angleCorr;
        bool keyMissing;
        bool passesFinished;
        // The step: 0, some step below 0.01, or exactly +-0.01.
        enum { kNone, kSmall, kLimit } step;
    };
    const Case cases[] = {
        {"28 pairs", 28, 1.0f, false, false, Case::kSmall},
        {"six pairs are enough", 6, 1.0f, false, false, Case::kSmall},
        {"five are not", 5, 1.0f, false, false, Case::kNone},
        {"angleCorr 0: no step", 28, 0.0f, false, false, Case::kNone},
        {"angleCorr NaN: no step", 28, NAN, false, false, Case::kNone},
        {"passes finished: no step", 28, 1.0f, false, true, Case::kNone},
        {"a large angleCorr: at most 0.01", 28, 1e6f, false, false, Case::kLimit},
        {"angleCorr missing means 1", 28, 1.0f, true, false, Case::kSmall},
    };
    double stepOfOne = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AngleSlice f(8, 40);
        reconKey(f.params, "iterate", "angleCorr").rFloat() = c.angleCorr;
        if (c.keyMissing) f.params["recon"]["iterate"].remove("angleCorr", true);
        f.s.model().fullRun = c.passesFinished;
        // The slice's angle 2 degrees above the cameras': the halves bend.
        f.slice().fov = 52.0;
        for (int i = c.pairs; i < 40; ++i) f.hide(i, 7);
        correctAngle(f.slice());
        const double step = f.slice().fov - 52.0;
        EXPECT_EQ(f.s.model().DF_ANGLE, static_cast<float>(f.slice().fov));
        switch (c.step) {
            case Case::kNone:
                EXPECT_EQ(step, 0.0);
                break;
            case Case::kSmall:
                EXPECT_NE(step, 0.0);
                EXPECT_LT(std::fabs(step), 0.01);
                break;
            case Case::kLimit:
                EXPECT_NEAR(std::fabs(step), 0.01, 1e-12);
                break;
        }
        std::printf("%-32s fov step %.3g\n", c.name, step);
        if (c.step == Case::kSmall && c.pairs == 28 && !c.keyMissing) stepOfOne = step;
        if (c.keyMissing) { EXPECT_EQ(step, stepOfOne); }
    }
}

TEST(AngleCorrection, WithoutCamerasOnlyTheModelsAngle) {
    AngleSlice f(4, 10);
    f.slice().cid.clear();
    f.slice().fov = 44.0;
    const std::vector<Point3d> before = f.slice().GlobRes;
    correctAngle(f.slice());
    EXPECT_EQ(f.s.model().DF_ANGLE, 44.0f);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(samePoint(f.slice().GlobRes[i], before[i]));
}

}  // namespace
