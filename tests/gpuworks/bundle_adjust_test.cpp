// The bundle adjustment of a slice: what the driver hands over, prints and
// writes back (with a solver written in the test), and the Ceres solver's
// accuracy from a perturbed start, with noise and outliers.

#include "bundle_adjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bundle_adjust_hook.h"
#include "bundle_scene.h"
#include "ceres_bundle_solver.h"
#include "lens_model.h"
#include "recon_test_support.h"
#include "thread_count.h"

namespace {

using recon_test::capturedStdout;
using recon_test::ReconState;

// Checks the bundle adjustment of a slice in two layers. Driver tests build a slice on an orbit of
// cameras, run the adjustment with a scripted solver that records its input and returns a chosen
// result, then look at the printed text and at what changed in the slice. Solver tests run the
// Ceres solver, first through the driver from a perturbed start, then directly on records built
// from the truth. The slice lives in the state that the driver changes in place, so a test that
// compares before and after copies it before the adjustment runs.
constexpr int kWidth = 640, kHeight = 480;

psv paramsWithAdjustment(int enable) {
    psv params = scene::reconParamsBlock();
    params["recon"]["initSeg"]["enableBtest"].rInt() = enable;
    return params;
}

// A state with the orbit slice placed at its truth.
struct Slice {
    // The orbit has to come first: it fills the state with tracks and returns the truth from which
    // the slice is then placed. With the default arguments the adjustment is switched on and there
    // are 40 points.
    explicit Slice(int cameras, int points = 40, int enable = 1,
                   const scene::TrackOptions& options = {})
        : run(kWidth, kHeight, paramsWithAdjustment(enable)) {
        truth = bundle_scene::orbitSlice(run.state(), cameras, points, options);
        scene::placeSlice(run.state(), run.model(), truth);
    }
    // A reference into the live state, so it shows what the adjustment wrote; take a SliceCopy to
    // keep the old values.
    sliceData& slice() { return *run.state().current; }

    ReconState run;
    scene::SliceTruth truth;
};

// What a solver was handed, and what it does to the records.
struct SolverCall {
    int calls = 0;
    std::vector<BundleCamera> cameras;
    std::vector<BundlePoint> points;
    BundleProjections projections;
    BundleSettings settings;
    // One step and an error of 0.5 lie inside the acceptance rule, so a test that leaves this
    // alone gets its result written back, provided the focal lengths stay in range and correction
    // is off.
    BundleResult result{1, 0.5f};
    // Optional edit of the records that the driver reads back; empty means the solver returns them
    // as it got them.
    std::function<void(std::vector<BundleCamera>&, std::vector<BundlePoint>&)> change;

    // The returned function holds a pointer to this object, so the SolverCall must outlive the
    // adjustment and must not be moved in the meantime.
    BundleSolver solver() {
        return [this](std::vector<BundleCamera>& c, std::vector<BundlePoint>& p,
                      const BundleProjections& m, const BundleSettings& s) {
            ++calls;
            // The copies are taken before the change below, so the tests see the driver's input
            // and not the solver's output.
            cameras = c;
            points = p;
            projections = m;
            settings = s;
            // Calling an empty std::function throws std::bad_function_call, hence the test.
            if (change) change(c, p);
            return result;
        };
    }
};

std::string adjust(Slice& s, SolverCall& call) {
    return capturedStdout([&] { bundleAdjustSlice(s.run.state(), call.solver()); });
}

// Inverse of f = (H / 2) / tan(fov / 2), in degrees; 360 / pi is the factor 2 of the half angle
// times 180 / pi. For f = 659.4 and H = 480, atan(240 / 659.4) is 20 degrees, so the result is 40.
double fovOfFocal(double focal, int height) {
    return std::atan(0.5 * height / focal) * 360.0 / M_PI;
}

// Covers both sides of the camera limit and the switch. The expected line follows from the point
// share: 14 of the 20 points are handed over, a share of 0.7, and 14 points seen by 15 cameras
// make 210 projections.
TEST(BundleAdjustDriver, RunsOnlyWhenEnabledAndForFifteenCamerasOrFewer) {
    struct Case {
        const char* name;
        int enable;
        int cameras;
        bool adjusted;
    };
    const Case cases[] = {
        {"enableBtest 0", 0, 5, false},
        {"15 cameras", 1, 15, true},
        {"16 cameras", 1, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slice s(c.cameras, 20, c.enable);
        SolverCall call;
        // Zero steps keep the driver from writing anything back; this test is about whether the
        // solver is called and what the first lines say.
        call.result.successfulIterations = 0;
        const std::string printed = adjust(s, call);
        EXPECT_EQ(call.calls, c.adjusted ? 1 : 0);
        if (c.adjusted) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test; the time that follows varies from run to run.
            EXPECT_EQ(printed.rfind("15 cameras; 14 points; 210 projections\nCurrentNLM time ", 0),
                      0u)
                << printed;
        } else {
            EXPECT_EQ(printed, "") << "not even the timer line";
        }
    }
}

TEST(BundleAdjustDriver, RefusesAMissingSwitch) {
    psv params = scene::reconParamsBlock();
    // The switch has no default: without the key the driver throws a text that names it, and does
    // not treat the adjustment as off.
    params["recon"]["initSeg"].remove("enableBtest", true);
    ReconState run(kWidth, kHeight, params);
    SolverCall call;
    EXPECT_EQ(recon_test::thrownText([&] { bundleAdjustSlice(run.state(), call.solver()); }),
              "[enableBtest] not found");
}

// The expected counts: half of 101 points is 50.5, cut to 50. Three cameras would make 150
// projections; one not-seen marker and one track that ends early leave 148.
TEST(BundleAdjustDriver, HandsOverTheLeadingPointsAndTheirSeenObservations) {
    Slice s(3, 101);
    s.run.state().inlierShare = 0.5f;
    reconData& state = s.run.state();
    sliceData& slice = s.slice();
    // A not-seen marker in camera 1 of the first point, and a point whose
    // track ends before camera 2.
    state.observation(slice.hashindices[0], 1)->x = kNotSeenMarker;
    const int shortTrack = slice.hashindices[1];
    // Two entries cover cameras 0 and 1, so this point has no observation for camera 2.
    state.vtable[shortTrack].resize(2);
    // Moves camera 1's principal point off the frame's centre (320, 240), so that subtracting the
    // centre, or another camera's point, would fail the comparison below.
    slice.cid[1].cx = 300.0f;
    slice.cid[1].cy = 250.0f;

    SolverCall call;
    // With no step accepted the slice keeps its values, which the checks below compare with the
    // records.
    call.result.successfulIterations = 0;
    const std::string printed = adjust(s, call);
    EXPECT_EQ(printed.rfind("3 cameras; 50 points; 148 projections\n", 0), 0u) << printed;
    ASSERT_EQ(call.points.size(), 50u);
    ASSERT_EQ(call.projections.size(), 148u);
    EXPECT_EQ(call.settings.verbosity, 0);
    EXPECT_FLOAT_EQ(call.settings.mseThreshold, 0.1f);
    EXPECT_EQ(call.settings.maxIterations, 100);

    // 240 / tan(20 degrees) = 659.4 pixels.
    const double f = 0.5 * kHeight / std::tan(40.0 * M_PI / 360.0);
    for (size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const BundleCamera& c = call.cameras[j];
        EXPECT_FLOAT_EQ(c.focal, static_cast<float>(f));
        EXPECT_EQ(c.radial, 0.0f);
        EXPECT_EQ(c.distortionType, -1);
        for (int r = 0; r < 3; ++r) {
            // The slice's cameras look along their negative z axis, while the solver's model
            // divides by a positive depth. Negating the third row of rotation and translation
            // turns one into the other, and makes the determinant of the rotation -1.
            const double sign = r == 2 ? -1.0 : 1.0;
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(c.R[3 * r + k],
                                static_cast<float>(sign * slice.cid[j].pose.at(r, k)));
            EXPECT_FLOAT_EQ(c.t[r], static_cast<float>(sign * slice.cid[j].pose.at(r, 3)));
        }
    }
    // By point, then by camera; less the principal point.
    size_t i = 0;
    for (int k = 0; k < 50; ++k) {
        EXPECT_FLOAT_EQ(call.points[k].xyz[2], static_cast<float>(slice.GlobRes[k].z));
        EXPECT_EQ(call.points[k].w, 0.0f);
        for (int j = 0; j < 3; ++j) {
            const trackPoint* seen = state.observation(slice.hashindices[k], j);
            // Skipped observations do not advance i, so a projection handed over for one of them
            // would shift all later comparisons.
            if (seen == nullptr || !isSeen(*seen)) continue;
            // Stops the test before the reads below run past the end of the projections.
            ASSERT_LT(i, call.projections.size());
            EXPECT_EQ(call.projections.points[i], k);
            EXPECT_EQ(call.projections.cameras[i], j);
            EXPECT_FLOAT_EQ(call.projections.measurements[i].x, seen->x - slice.cid[j].cx);
            EXPECT_FLOAT_EQ(call.projections.measurements[i].y, seen->y - slice.cid[j].cy);
            ++i;
        }
    }
    // Without this count, surplus projections at the end would go unnoticed.
    EXPECT_EQ(i, 148u);
}

TEST(BundleAdjustDriver, CorrectsTheMeasurementsWhileCorrectionIsOnAndWritesNothing) {
    Slice s(4);
    pointCloudResult& model = s.run.model();
    model.correctionOn = true;
    model.correction.K0 = 0.02;
    const std::vector<Point3d> before = s.slice().GlobRes;
    SolverCall call;
    // A shift of a whole unit in x, so that any write-back of the points would show in the last
    // check.
    call.change = [](std::vector<BundleCamera>& c, std::vector<BundlePoint>& p) {
        for (BundlePoint& point : p) point.xyz[0] += 1.0f;
    };
    const std::string printed = adjust(s, call);
    const trackPoint* seen = s.run.state().observation(s.slice().hashindices[0], 0);
    const Point2f corrected = applyLensCorrection(model.correction, Point2f{seen->x, seen->y});
    // The lens correction works on full image coordinates, so it comes first and the principal
    // point is subtracted afterwards.
    EXPECT_FLOAT_EQ(call.projections.measurements[0].x, corrected.x - s.slice().cid[0].cx);
    EXPECT_FLOAT_EQ(call.projections.measurements[0].y, corrected.y - s.slice().cid[0].cy);
    EXPECT_NE(printed.find("A="), std::string::npos);
    EXPECT_NE(printed.find("stdN:"), std::string::npos);
    EXPECT_EQ(printed.find("set DF_ANGLE"), std::string::npos);
    EXPECT_EQ(s.slice().GlobRes[0].x, before[0].x);
}

// The limits themselves are refused: the error must be below 5.5, the radial term above -1, the
// field of view between 12 and 80 and the spread below 0.07. NaN compares false with any number,
// so the rule has to ask whether values are inside the limits; asking whether they are outside
// would let NaN through.
TEST(BundleAdjustDriver, AcceptanceRuleHasStrictBounds) {
    struct Case {
        const char* name;
        float mse, radial, fov, spread;
        bool accepted;
    };
    const Case cases[] = {
        {"inside", 5.4f, 0.9f, 40.0f, 0.069f, true},
        {"mse 5.5", 5.5f, 0.0f, 40.0f, 0.0f, false},
        {"radial -1", 1.0f, -1.0f, 40.0f, 0.0f, false},
        {"fov 12", 1.0f, 0.0f, 12.0f, 0.0f, false},
        {"fov 12.001", 1.0f, 0.0f, 12.001f, 0.0f, true},
        {"fov 80", 1.0f, 0.0f, 80.0f, 0.0f, false},
        {"spread 0.07", 1.0f, 0.0f, 40.0f, 0.07f, false},
        {"NaN mse", NAN, 0.0f, 40.0f, 0.0f, false},
        {"NaN fov", 1.0f, 0.0f, NAN, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(adjustmentAccepted(c.mse, c.radial, c.fov, c.spread), c.accepted);
    }
}

// Poses, centres, fields of view and points of a slice.
struct SliceCopy {
    explicit SliceCopy(const sliceData& s) : cameras(s.cid), points(s.GlobRes), fov(s.fov) {}
    // Compares exactly, without a tolerance: a refused result must leave the doubles untouched,
    // and even a trip through the solver's float records would change most of them. The slice must
    // still have at least as many cameras as the copy.
    bool sameAs(const sliceData& s) const {
        if (s.fov != fov || s.GlobRes.size() != points.size()) return false;
        for (size_t i = 0; i < points.size(); ++i)
            if (s.GlobRes[i].x != points[i].x || s.GlobRes[i].z != points[i].z) return false;
        for (size_t j = 0; j < cameras.size(); ++j) {
            if (s.cid[j].fov != cameras[j].fov || s.cid[j].centre.x != cameras[j].centre.x)
                return false;
            for (int e = 0; e < 16; ++e)
                if (s.cid[j].pose.data[e] != cameras[j].pose.data[e]) return false;
        }
        return true;
    }
    std::vector<camRecord> cameras;
    std::vector<Point3d> points;
    double fov;
};

TEST(BundleAdjustDriver, WritesBackOnlyAnAcceptedResultWithCorrectionOff) {
    struct Case {
        const char* name;
        int steps;
        float mse;
        double focalScale;  // applied to every camera
        bool correction;
        bool written;
    };
    // f at fov 40 is 659.4; fov 12 needs f 2283, fov 80 f 286.
    const Case cases[] = {
        {"accepted", 3, 0.5f, 1.0, false, true},
        {"no accepted step", 0, 0.5f, 1.0, false, false},
        {"mse 5.5", 2, 5.5f, 1.0, false, false},
        {"fov below 12", 2, 0.5f, 3.5, false, false},
        {"fov above 80", 2, 0.5f, 0.4, false, false},
        {"correction on", 2, 0.5f, 1.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slice s(5);
        s.run.model().correctionOn = c.correction;
        const SliceCopy before(s.slice());
        SolverCall call;
        call.result = {c.steps, c.mse};
        call.change = [&](std::vector<BundleCamera>& cameras, std::vector<BundlePoint>&) {
            // A factor of 3.5 gives f = 2308 and a field of view of about 11.9 degrees, just under
            // the lower limit; 0.4 gives f = 264 and about 84.6 degrees, above the upper one.
            for (BundleCamera& camera : cameras) camera.focal *= static_cast<float>(c.focalScale);
        };
        const std::string printed = adjust(s, call);
        EXPECT_EQ(printed.find("set DF_ANGLE") != std::string::npos, c.written) << printed;
        // The report line depends on the steps alone, so a result that is then refused still
        // prints it.
        EXPECT_EQ(printed.find("A=") != std::string::npos, c.steps > 0);
        if (!c.written) {
            EXPECT_TRUE(before.sameAs(s.slice()));
        }
    }
}

// The solver returns its input and the default result is accepted, so the only difference left is
// the conversion from double to float and back. Of the 60 points, 42 make this trip.
TEST(BundleAdjustDriver, AnAcceptedNoChangeGivesThePosesBackWithinFloatRounding) {
    Slice s(6, 60);
    const SliceCopy before(s.slice());
    SolverCall call;
    const std::string printed = adjust(s, call);
    ASSERT_NE(printed.find("set DF_ANGLE"), std::string::npos) << printed;
    const sliceData& slice = s.slice();
    EXPECT_NEAR(slice.fov, 40.0, 1e-4);
    for (size_t j = 0; j < slice.cid.size(); ++j) {
        SCOPED_TRACE(j);
        for (int e = 0; e < 16; ++e)
            EXPECT_NEAR(slice.cid[j].pose.data[e], before.cameras[j].pose.data[e], 1e-6);
        EXPECT_NEAR(slice.cid[j].centre.x, before.cameras[j].centre.x, 1e-5);
        EXPECT_NEAR(slice.cid[j].centre.z, before.cameras[j].centre.z, 1e-5);
        // Exact, because the cameras and the slice receive one common value.
        EXPECT_EQ(slice.cid[j].fov, slice.fov);
    }
    const size_t n = call.points.size();
    ASSERT_EQ(n, 42u);
    for (size_t k = 0; k < slice.GlobRes.size(); ++k) {
        SCOPED_TRACE(k);
        // Points past the handed-over ones never pass through float, so they must keep their full
        // double value.
        const double expected = k < n ? static_cast<float>(before.points[k].y) : before.points[k].y;
        EXPECT_EQ(slice.GlobRes[k].y, expected);
    }
    // These entries repeat the leading points, so the write-back has to refresh them too, or the
    // two would disagree.
    for (size_t i = 0; i < slice.superMedB.size(); ++i)
        EXPECT_EQ(slice.superMedB[i].y, slice.GlobRes[i].y);
}

// The focal lengths average 655, which is about 40.25 degrees. Averaging the four fields of view
// instead would come out about 0.01 degrees higher, well outside the 1e-4 allowed here.
TEST(BundleAdjustDriver, EveryCameraGetsTheFieldOfViewOfTheMeanFocalLength) {
    Slice s(4);
    SolverCall call;
    const float focal[4] = {640.0f, 660.0f, 650.0f, 670.0f};
    call.change = [&](std::vector<BundleCamera>& cameras, std::vector<BundlePoint>&) {
        for (size_t j = 0; j < cameras.size(); ++j) cameras[j].focal = focal[j];
    };
    const std::string printed = adjust(s, call);
    const double fov = std::atan(1.0 / (2.0 * 655.0 / kHeight)) * 360.0 / M_PI;
    for (const camRecord& c : s.slice().cid) EXPECT_NEAR(c.fov, fov, 1e-4);
    EXPECT_NEAR(s.slice().fov, fov, 1e-4);
    // Each camera's own field of view in "A=", then the spread and the steps.
    char expected[256];
    // The spread is the standard deviation over the mean: the deviations -15, 5, -5 and 15 have a
    // mean square of 125, so it is 11.18 / 655 = 0.0171.
    std::snprintf(expected, sizeof expected, "A=%12g %12g %12g %12g \nstdN:%g BOK:1\n",
                  fovOfFocal(640, kHeight), fovOfFocal(660, kHeight), fovOfFocal(650, kHeight),
                  fovOfFocal(670, kHeight), std::sqrt(125.0) / 655.0);
    const size_t at = printed.find("A=");
    ASSERT_NE(at, std::string::npos);
    const std::string lines = printed.substr(at, std::strlen(expected));
    // Only the part before the spread is compared as text; the last digits of the spread depend on
    // rounding, so it is parsed and compared with a tolerance.
    EXPECT_EQ(lines.substr(0, lines.find("stdN:")),
              std::string(expected).substr(0, std::string(expected).find("stdN:")));
    const float spread = std::stof(printed.substr(printed.find("stdN:") + 5));
    EXPECT_NEAR(spread, std::sqrt(125.0) / 655.0, 1e-3);
    EXPECT_NE(
        printed.find(
            "set DF_ANGLE!!!!!!!!!!!!!!!!!!!!!!!!! \"set DF_ANGLE!!!!!!!!!!!!!!!!!!!!!!!!!\"\n"),
        std::string::npos);
    EXPECT_NE(printed.find("CurrentNLM time "), std::string::npos);
}

TEST(BundleAdjustDriver, IsWhatIterateCallsOnceInstalled) {
    Slice s(4, 30);
    // Must run before the installation: it shows that without an adjuster the call prints nothing.
    const std::string before = capturedStdout([&] { bundleAdjust(s.run.state()); });
    installBundleAdjustment();
    setDebugMode(1);
    const std::string printed = capturedStdout([&] { bundleAdjust(s.run.state()); });
    // The debug mode and the installed adjuster outlast this test, so both are put back for the
    // tests that follow.
    setDebugMode(0);
    setBundleAdjuster(nullptr);
    EXPECT_EQ(before, "");
    EXPECT_EQ(printed.rfind("4 cameras; 21 points; 84 projections\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("CurrentNLM time "), std::string::npos);
}

// ---- the Ceres solver -----------------------------------------------------

struct AccuracyCase {
    const char* name;
    int cameras;
    int points;
};

TEST(CeresBundleSolver, ReachesTheNoiseFloorFromAPerturbedStart) {
    const AccuracyCase cases[] = {
        {"5 x 300", 5, 300}, {"10 x 1000", 10, 1000}, {"15 x 2000", 15, 2000}};
    for (const AccuracyCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene::TrackOptions options;
        options.pixelNoise = 0.5;
        options.seed = 7;
        Slice s(c.cameras, c.points, 1, options);
        bundle_scene::perturbStart(s.slice(), 1.0, 0.02, 0.05, 11);
        BundleResult result;
        double truthMse = 0.0, startMse = 0.0, optimumMse = 0.0;
        std::vector<BundleCamera> adjusted;
        // Wraps the solver because the projections exist only during the driver's call; the errors
        // at the truth and at the start have to be measured here.
        const BundleSolver ceres =
            [&](std::vector<BundleCamera>& cameras, std::vector<BundlePoint>& points,
                const BundleProjections& projections, const BundleSettings& settings) {
                std::vector<BundlePoint> truePoints(points.size());
                // Pairs the k-th record with the k-th true point, which relies on the driver
                // handing over the leading points in the slice's order.
                for (size_t k = 0; k < points.size(); ++k) {
                    const Point3d& X = s.truth.points[k];
                    truePoints[k].xyz[0] = float(X.x);
                    truePoints[k].xyz[1] = float(X.y);
                    truePoints[k].xyz[2] = float(X.z);
                }
                truthMse = bundle_scene::meanSquaredError(bundle_scene::trueCameras(s.truth),
                                                          truePoints, projections);
                // The least-squares optimum fits part of the noise: 2M residuals
                // less 3N + 7C - 7 free parameters (a similarity stays free).
                const double residuals = 2.0 * projections.size();
                // Seven per camera are rotation, translation and focal length. With 5 cameras and
                // 210 of 300 points, all seen, there are 2100 residuals and 630 + 35 - 7 = 658
                // free parameters, so the optimum is expected at 0.687 of the error at the truth.
                const double free = 3.0 * points.size() + 7.0 * cameras.size() - 7.0;
                optimumMse = truthMse * (residuals - free) / residuals;
                // Has to be measured before the solve, which overwrites cameras and points in
                // place.
                startMse = bundle_scene::meanSquaredError(cameras, points, projections);
                result = solveBundleWithCeres(cameras, points, projections, settings);
                // Recomputes the error from the returned records, so the reported figure must
                // belong to the values handed back.
                EXPECT_NEAR(result.meanSquaredError,
                            bundle_scene::meanSquaredError(cameras, points, projections),
                            1e-3 * result.meanSquaredError);
                // Kept here because the driver afterwards gives all cameras one common field of
                // view, which would hide the error of a single focal length.
                adjusted = cameras;
                return result;
            };
        const std::string printed =
            capturedStdout([&] { bundleAdjustSlice(s.run.state(), ceres); });
        std::printf(
            "%s: start mse %.1f, final %.4f, at the truth %.4f, expected optimum %.4f, %d steps\n",
            c.name, startMse, result.meanSquaredError, truthMse, optimumMse,
            result.successfulIterations);
        EXPECT_GT(startMse, 100.0) << "the start is off";
        EXPECT_GT(result.successfulIterations, 0);
        // A fit that reaches the optimum follows part of the noise, so it cannot end above the
        // error of the true scene.
        EXPECT_LE(result.meanSquaredError, truthMse);
        EXPECT_NEAR(result.meanSquaredError, optimumMse, 0.03 * optimumMse);
        const double f = 0.5 * kHeight / std::tan(40.0 * M_PI / 360.0);
        double worst = 0.0;
        for (const BundleCamera& camera : adjusted)
            worst = std::max(worst, std::fabs(camera.focal / f - 1.0));
        std::printf("%s: largest focal error %.3f %%, slice fov %.3f\n", c.name, 100.0 * worst,
                    s.slice().fov);
        EXPECT_LT(worst, 0.01);
        EXPECT_NE(printed.find("set DF_ANGLE"), std::string::npos) << printed;
        // The ratio of the tangents is the inverse ratio of the focal lengths, so this bounds the
        // focal length to 1 %; the start was 5 % long.
        EXPECT_NEAR(std::tan(s.slice().fov * M_PI / 360.0) / std::tan(40.0 * M_PI / 360.0), 1.0,
                    0.01);
    }
}

// Moving 5 % of the observations by 20 pixels adds about 0.05 * 400 = 20 to the mean squared
// error. The fit absorbs some of it but stays above the limit of 5.5, so the driver must refuse
// the result.
TEST(CeresBundleSolver, OutliersKeepTheErrorHighAndNothingIsWritten) {
    scene::TrackOptions options;
    options.pixelNoise = 0.5;
    Slice s(10, 1000, 1, options);
    bundle_scene::moveObservations(s.run.state(), 0.05, 20.0, 5);
    bundle_scene::perturbStart(s.slice(), 1.0, 0.02, 0.05, 11);
    // Taken after the perturbation: a refusal has to leave the start as it was, not bring back the
    // truth.
    const SliceCopy before(s.slice());
    BundleResult result;
    const BundleSolver ceres =
        [&](std::vector<BundleCamera>& cameras, std::vector<BundlePoint>& points,
            const BundleProjections& projections, const BundleSettings& settings) {
            return result = solveBundleWithCeres(cameras, points, projections, settings);
        };
    const std::string printed = capturedStdout([&] { bundleAdjustSlice(s.run.state(), ceres); });
    std::printf("5 %% outliers of 20 px: final mse %.2f, %d steps\n", result.meanSquaredError,
                result.successfulIterations);
    // Shows that the solver did make progress, so the missing write-back is not due to a lack of
    // steps.
    EXPECT_GT(result.successfulIterations, 0);
    EXPECT_GT(result.meanSquaredError, 5.5f);
    EXPECT_EQ(printed.find("set DF_ANGLE"), std::string::npos);
    EXPECT_TRUE(before.sameAs(s.slice()));
}

// Records of the orbit slice's truth, with noise on the measurements.
struct SolverProblem {
    // Builds the solver's input without the driver, with cameras and points at the truth. The
    // default 5 cameras and 200 points make 1000 projections, numbered from 0.
    explicit SolverProblem(double noise, int cameras = 5, int points = 200) : run(kWidth, kHeight) {
        scene::TrackOptions options;
        options.pixelNoise = noise;
        truth = bundle_scene::orbitSlice(run.state(), cameras, points, options);
        records = bundle_scene::trueCameras(truth);
        for (const Point3d& X : truth.points) {
            BundlePoint p;
            p.xyz[0] = float(X.x);
            p.xyz[1] = float(X.y);
            p.xyz[2] = float(X.z);
            // The constructor's parameter hides the member of the same name, hence the explicit
            // this.
            this->points.push_back(p);
        }
        for (int k = 0; k < points; ++k)
            for (int j = 0; j < cameras; ++j) {
                // Reads track k as point k with one entry for each camera, then subtracts the
                // frame's centre, as the solver expects measurements relative to the principal
                // point.
                const trackPoint& o = run.state().vtable[k][j];
                projections.add(Point2f{o.x - kWidth / 2.0f, o.y - kHeight / 2.0f}, k, j);
            }
    }
    ReconState run;
    scene::SliceTruth truth;
    std::vector<BundleCamera> records;
    std::vector<BundlePoint> points;
    BundleProjections projections;
};

TEST(CeresBundleSolver, ANonOrthonormalRotationComesBackAsARotationWithItsMirror) {
    SolverProblem problem(0.5);
    // Camera 2's rotation stretched by 2 % along its first row and skewed.
    BundleCamera& c = problem.records[2];
    for (int k = 0; k < 3; ++k) c.R[k] *= 1.02f;
    c.R[1] += 0.01f;
    const BundleResult result = solveBundleWithCeres(problem.records, problem.points,
                                                     problem.projections, BundleSettings{});
    // Without an accepted step the stretched rotation could come back unchanged, and the checks
    // below would say nothing about the solver.
    ASSERT_GT(result.successfulIterations, 0);
    for (const BundleCamera& camera : problem.records) {
        const float* R = camera.R;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                // The product of rows a and b: 1 on the diagonal for unit length, 0 elsewhere for
                // right angles.
                const double dot =
                    R[3 * a] * R[3 * b] + R[3 * a + 1] * R[3 * b + 1] + R[3 * a + 2] * R[3 * b + 2];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-6);
            }
        // The records carry a negated third row, so the determinant must be -1; a solver that
        // returned a proper rotation would have lost the mirror.
        const double det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                           R[2] * (R[3] * R[7] - R[4] * R[6]);
        EXPECT_NEAR(det, -1.0, 1e-6) << "the mirrored third row stays";
    }
    EXPECT_LT(result.meanSquaredError, 0.6f);
}

TEST(CeresBundleSolver, ReportsNoStepWithoutWorkAndRefusesBadIndices) {
    {
        SCOPED_TRACE("at the optimum");
        SolverProblem problem(0.0);
        const std::vector<BundleCamera> before = problem.records;
        const BundleResult result = solveBundleWithCeres(problem.records, problem.points,
                                                         problem.projections, BundleSettings{});
        // Without noise the start is already the optimum: float rounding leaves a tiny error, no
        // step is accepted and the translation must come back bit for bit.
        EXPECT_EQ(result.successfulIterations, 0);
        EXPECT_LT(result.meanSquaredError, 1e-6f);
        EXPECT_EQ(problem.records[1].t[0], before[1].t[0]);
    }
    {
        SCOPED_TRACE("no projection");
        SolverProblem problem(0.5);
        const BundleResult result = solveBundleWithCeres(problem.records, problem.points,
                                                         BundleProjections{}, BundleSettings{});
        EXPECT_EQ(result.successfulIterations, 0);
    }
    struct Case {
        const char* name;
        int point, camera;
        const char* text;
    };
    const Case cases[] = {
        {"point", 200, 0,
         "bundle adjustment: projection 1000 names point 200 of 200, camera 0 of 5"},
        {"camera", 0, -1,
         "bundle adjustment: projection 1000 names point 0 of 200, camera -1 of 5"},
    };
    // One index is just past the last point and the other below zero, so both ends of the range
    // are covered. The bad projection follows 1000 good ones, which is why the message calls it
    // number 1000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolverProblem problem(0.5);
        problem.projections.add(Point2f{0, 0}, c.point, c.camera);
        const std::vector<BundleCamera> before = problem.records;
        EXPECT_EQ(recon_test::thrownText([&] {
                      solveBundleWithCeres(problem.records, problem.points, problem.projections,
                                           BundleSettings{});
                  }),
                  c.text);
        // The indices have to be checked before the solver changes any record, so a refused call
        // leaves the focal length as it was.
        EXPECT_EQ(problem.records[0].focal, before[0].focal);
    }
}

TEST(CeresBundleSolver, IsSilentAndLeavesNoThread) {
    SolverProblem problem(0.5, 8, 300);
    // Counted before the solve, so that any worker thread still alive after it shows up as a
    // difference.
    const int threads = threadCount();
    // The solver's logging library writes to stderr, so that stream is captured as well as stdout.
    testing::internal::CaptureStderr();
    const std::string printed = capturedStdout([&] {
        solveBundleWithCeres(problem.records, problem.points, problem.projections,
                             BundleSettings{});
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(threadCount(), threads);
}

}  // namespace
