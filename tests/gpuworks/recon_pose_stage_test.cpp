// refineCameraPoses: the centres from the three-point search (flag false),
// the rotation fit, the orthonormalisation switch and the field-of-view step
// from the log-determinants.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "camera_pose_stage.h"
#include "matrix_algebra.h"
#include "pointCloudResult.h"
#include "recon_stage_support.h"

namespace {

using recon_test::observationOf;
using recon_test::reconKey;
using recon_test::ReconState;
using recon_test::thrownText;

double distanceOf(const Point3d& a, const Point3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// Largest |R^T R - I|.
double orthonormalityDefect(const Matrix<double>& R) {
    double worst = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double dot = 0.0;
            // Multiplies columns a and b of R over its rows. The defect stays near zero only when
            // the columns have unit length and are perpendicular to each other.
            for (int r = 0; r < 3; ++r) dot += R.at(r, a) * R.at(r, b);
            worst = std::max(worst, std::fabs(dot - (a == b ? 1.0 : 0.0)));
        }
    return worst;
}

double largestDifference(const Matrix<double>& a, const Matrix<double>& b) {
    double worst = 0.0;
    // Compares the first nine stored values, so both matrices must hold at least 3x3 elements.
    for (int i = 0; i < 9; ++i) worst = std::max(worst, std::fabs(a.data[i] - b.data[i]));
    return worst;
}

// Eight cameras 0.3 apart seeing 60 points exactly.
struct PoseSlice {
    // Members are initialised in the order of declaration: params must come before s, which is
    // built from it, and r refers into s.
    psv params = scene::reconParamsBlock();
    ReconState s{640, 480, params};
    reconData& r = s.state();
    scene::SliceTruth truth;
    PoseSlice() {
        truth = recon_test::lineTruth(8, recon_test::cloudPoints(60), 0.3);
        // The shift is applied before placeTruth, so the placed state already contains it and
        // truth.centres stays the reference that the tests compare with.
        for (Point3d& c : truth.centres) c.y += 0.4;
        recon_test::placeTruth(s, truth);
        slice().superMedB = slice().GlobRes;
    }
    sliceData& slice() { return *r.current; }
};

TEST(CameraPoseStage, FlagFalseFindsTheCentres) {
    PoseSlice f;
    sliceData& slice = f.slice();
    slice.aspect = 1.0f;
    // Spoils what the call has to restore. The centre moves by about 0.37, far more than the 1e-3
    // accepted below, and poseFitted and fov get values that fail the later checks unless the call
    // overwrites them.
    for (camRecord& c : slice.cid) {
        c.centre = Point3d{c.centre.x + 0.2, c.centre.y - 0.1, c.centre.z + 0.3};
        c.poseFitted = 0;
        c.fov = 30.0;
    }
    refineCameraPoses(slice, false);
    // Exact equality: on this path the slice's angle must come out untouched, not merely close.
    EXPECT_EQ(slice.fov, 50.0);
    for (size_t k = 0; k < slice.cid.size(); ++k) {
        SCOPED_TRACE(k);
        const camRecord& c = slice.cid[k];
        // The centre comes from a search and gets the widest tolerance; the rotation must be near
        // the truth to 1e-4 but orthonormal almost to double precision.
        EXPECT_LT(distanceOf(c.centre, f.truth.centres[k]), 1e-3);
        EXPECT_LT(orthonormalityDefect(c.rotation), 1e-12);
        EXPECT_LT(largestDifference(c.rotation, f.truth.rotations[k]), 1e-4);
        EXPECT_EQ(c.poseFitted, 1);
        EXPECT_EQ(c.fov, 50.0);
        // pose = [R | -R C].
        EXPECT_NEAR(c.pose.at(0, 3),
                    -(c.rotation.at(0, 0) * c.centre.x + c.rotation.at(0, 1) * c.centre.y +
                      c.rotation.at(0, 2) * c.centre.z),
                    1e-12);
    }
}

TEST(CameraPoseStage, FlagTrueKeepsTheCentresAndStepsTheAngle) {
    struct Case {
        const char* name;
        bool correction;
        int bShift;
        bool bShiftMissing;
        bool passesFinished;
        // The slice's angle (the observations are at 50 degrees).
        double fov;
        bool orthonormal;
        // The step is the one of the in-band log-determinants; none in band
        // or passes finished: no step.
        bool steps;
    };
    // An angle of 50.05 is close enough to the observations to leave determinants inside the band,
    // while 51.0 leaves none. The passes-finished row also uses 50.05, so there the missing step
    // is due to fullRun and not to an empty band.
    const Case cases[] = {
        {"correction on, bShift 1: kept as fitted", true, 1, false, false, 50.05, false, true},
        {"bShift missing means 1", true, 1, true, false, 50.05, false, true},
        {"bShift 0: orthonormal", true, 0, false, false, 50.05, true, true},
        {"correction off: orthonormal", false, 1, false, false, 50.05, true, true},
        {"passes finished: refitted, no step", true, 1, false, true, 50.05, false, false},
        {"determinants out of the band: no step", true, 1, false, false, 51.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoseSlice f;
        sliceData& slice = f.slice();
        reconKey(f.params, "iterate", "bShift").rInt() = c.bShift;
        // The removal follows the assignment above, so the stage finds no key at all and must
        // behave as in the row with bShift 1.
        if (c.bShiftMissing) f.params["recon"]["iterate"].remove("bShift", true);
        f.s.model().correctionOn = c.correction;
        f.s.model().fullRun = c.passesFinished;
        slice.fov = c.fov;
        std::vector<Point3d> centres;
        // Copied before the call, because with the flag true the centres must come back unchanged.
        for (const camRecord& cam : slice.cid) centres.push_back(cam.centre);
        refineCameraPoses(slice, true);
        // The determinants as the blocks (two cameras each) sum them.
        double sums[4] = {}, counts[4] = {};
        for (size_t k = 0; k < slice.cid.size(); ++k) {
            const camRecord& cam = slice.cid[k];
            EXPECT_TRUE(recon_test::samePoint(cam.centre, centres[k]));
            EXPECT_EQ(cam.poseFitted, 1);
            // Checks both directions: a rotation that should be kept as fitted fails if it turns
            // out orthonormal to 1e-12.
            EXPECT_EQ(orthonormalityDefect(cam.rotation) < 1e-12, c.orthonormal);
            // Orthonormalising removes the fitted scale from the determinant, so the expected step
            // can't be recomputed from these rotations.
            if (c.orthonormal) continue;
            const double d = determinant(cam.rotation);
            // The lower limit is 1 / 1.005, which makes the band symmetric in the logarithm. Both
            // limits are exclusive.
            if (0.9950248756218907 < d && d < 1.005) {
                // The cast selects the float logarithm. Its rounding is part of the expected
                // value, since the angle is compared exactly below. Cameras 0 and 1 go to sum 0,
                // cameras 6 and 7 to sum 3.
                sums[k / 2] += std::log(static_cast<float>(d));
                counts[k / 2] += 1.0;
            }
        }
        if (c.orthonormal) continue;
        // Floating-point addition depends on its order, so the blocks are paired as 0+2 and 1+3
        // here and in the sum of logarithms below.
        const double w = (counts[0] + counts[2]) + (counts[1] + counts[3]);
        EXPECT_EQ(w > 0.0, c.steps || c.passesFinished);
        const double expected =
            c.steps ? c.fov + poseAngleStep((sums[0] + sums[2]) + (sums[1] + sums[3]), w) : c.fov;
        EXPECT_EQ(slice.fov, expected);
        std::printf("%-44s fov step %.3g\n", c.name, slice.fov - c.fov);
    }
}

TEST(CameraPoseStage, AngleStepIsLimitedToOneHundredth) {
    struct Case {
        double sum;
        double count;
        float step;
    };
    // The step is 20 times the mean logarithm, held within 0.01 either way: 0.0005 / 2 * 20 =
    // 0.005 passes, while 0.002 / 2 * 20 = 0.02 is cut to 0.01.
    const Case cases[] = {
        {0.002, 2.0, 0.01f},    // 0.02 limited
        {0.0005, 2.0, 0.005f},  // in range
        {-0.002, 2.0, -0.01f}, {0.0004, 1.0, 0.008f}, {0.0, 3.0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        EXPECT_EQ(poseAngleStep(c.sum, c.count), c.step);
    }
    // The limit is the float nearest to 0.01, which is slightly below 0.01 when widened to double.
    EXPECT_EQ(static_cast<double>(poseAngleStep(1.0, 1.0)), 0.009999999776482582);
}

TEST(CameraPoseStage, UnusablePointsAreNeverUsed) {
    // Point 0 at x = 0 with wrong observations fits as if it were unseen.
    Matrix<double> poses[2][8];
    for (int variant = 0; variant < 2; ++variant) {
        PoseSlice f;
        sliceData& slice = f.slice();
        slice.superMedB[0] = Point3d{0.0, 1.0, -5.0};
        // Both variants share the same point and differ only in its observed x, 100 or -2000, so
        // any influence of that observation would make the two sets of poses differ.
        for (int k = 0; k < 8; ++k) observationOf(f.r, 0, k).x = variant == 0 ? 100.0f : -2000.0f;
        refineCameraPoses(slice, false);
        // The fixture is rebuilt for each variant, so the poses are kept outside the loop for the
        // exact comparison afterwards.
        for (int k = 0; k < 8; ++k) poses[variant][k] = slice.cid[k].pose;
    }
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(poses[0][k].data[i], poses[1][k].data[i]);
}

TEST(CameraPoseStage, AnErrorInABlockReachesTheCaller) {
    PoseSlice f;
    // The slice has only 60 points, so this index lies far outside the track table.
    f.slice().hashindices[3] = 100000;  // no such track
    const std::string text = thrownText([&] { refineCameraPoses(f.slice(), true); });
    // rfind with start position 0 can only match at the beginning, which makes this a prefix test;
    // the rest of the message is left open.
    EXPECT_EQ(text.rfind("broken invariant", 0), 0u) << text;
}

}  // namespace
