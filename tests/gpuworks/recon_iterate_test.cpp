// The iteration driver: the stages' order and flags for each "iters", the
// accumulator and its penalties, the lens blend, the pixel refinement's key,
// the debug tags and the bundle adjustment hook; the real stages with the
// optional keys left out.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bundle_adjust_hook.h"
#include "pointCloudResult.h"
#include "recon_clock.h"
#include "recon_stage_support.h"
#include "refinement_stages.h"

namespace {

using recon_test::capturedStdout;
using recon_test::reconKey;
using recon_test::ReconState;
using recon_test::thrownText;

// What the recording stages did, and what they answer.
std::vector<std::string> calls;
// The stages in kRecording are plain functions without captures, so they talk to the tests through
// these globals: calls takes the log, errorToReport and estimate hold what the stages answer.
double errorToReport = 0.0;
double estimate[3] = {0.0, 0.0, 0.0};

const char* flagText(bool flag) { return flag ? "1" : "0"; }

const RefinementStages kRecording = {
    [](sliceData& s) {
        // The scale is logged before it is overwritten with the marker 7, so each entry shows what
        // the driver or the previous normalize left behind.
        calls.push_back("normalize scale " + std::to_string(static_cast<int>(s.scale)));
        s.scale = 7.0;
    },
    [](sliceData&, bool flag) { calls.push_back(std::string("poses ") + flagText(flag)); },
    [](sliceData&) { calls.push_back("angle"); },
    [](sliceData&, bool flag) { calls.push_back(std::string("rank ") + flagText(flag)); },
    [](reconData&) { calls.push_back("bundle"); },
    [](const sliceData&, double K[3]) {
        calls.push_back("radial");
        for (int j = 0; j < 3; ++j) K[j] = estimate[j];
    },
    [](sliceData& s) {
        calls.push_back("error");
        s.error = errorToReport;
    },
    [](sliceData&, float radius) { calls.push_back("pixels " + std::to_string(radius)); },
};

// One run of the driver on a minimal slice. The members are built in order: s needs params and r
// refers into s. Tests change params after construction, so the keys must still reach the run
// through s.
struct Driver {
    psv params = scene::reconParamsBlock();
    ReconState s{640, 480, params};
    reconData& r = s.state();
    Driver() {
        // The log and the error are global and would carry over from the previous case. A test
        // that wants another error must set it after building its Driver. estimate is not reset
        // here.
        calls.clear();
        errorToReport = 1.5;
        r.current = std::make_unique<sliceData>();
        // Both points have non-zero, finite coordinates, so they add no penalty and print no line
        // unless a test replaces them.
        r.current->GlobRes = {Point3d{1, 2, 3}, Point3d{4, 5, 6}};
    }
    void iters(int n) { reconKey(params, "iterate", "iters").rInt() = n; }
    // Returns what the run printed; the accumulator is updated through the reference.
    std::string run(float& accumulator) {
        return capturedStdout([&] { runIteration(r, accumulator, kRecording); });
    }
};

const std::vector<std::string> kOpening = {
    "normalize scale 1", "poses 0", "angle", "rank 0", "bundle", "rank 0"};

// One pass; the recording normalize sets the scale to 7, which the driver
// resets to 1 only after the opening.
std::vector<std::string> pass(bool rankFlag, bool secondPoses, bool lens, bool first = false) {
    // The first pass follows the reset to 1; each later one finds the 7 that the normalize of the
    // pass before it stored.
    std::vector<std::string> p = {first ? "normalize scale 1" : "normalize scale 7",
                                  "poses 1",
                                  "angle",
                                  std::string("rank ") + flagText(rankFlag),
                                  std::string("poses ") + flagText(secondPoses),
                                  "angle",
                                  std::string("rank ") + flagText(rankFlag)};
    if (lens) p.push_back("radial");
    return p;
}

TEST(IterationDriver, StagesAndFlagsForEachPassCount) {
    struct Case {
        const char* name;
        int iters;
        bool lens;
        std::vector<std::vector<std::string>> passes;
    };
    // In these cases the rank flag is off only in pass 0 of a run with several passes: iters 1
    // gives on, iters 3 gives off, on, on. The second poses call has its flag off only in pass 1,
    // so iters 3 gives on, off, on.
    const Case cases[] = {
        {"iters 0: the opening only", 0, false, {}},
        {"iters -2: the opening only", -2, false, {}},
        {"iters 1: pass 0 ranks with the flag", 1, false, {pass(true, true, false, true)}},
        {"iters 2: pass 1 ranks with the flag and keeps no centres",
         2,
         false,
         {pass(false, true, false, true), pass(true, false, false)}},
        {"iters 3",
         3,
         false,
         {pass(false, true, false, true), pass(true, false, false), pass(true, true, false)}},
        {"iters 2 with correction on: a radial estimate per pass",
         2,
         true,
         {pass(false, true, true, true), pass(true, false, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.iters(c.iters);
        d.s.model().correctionOn = c.lens;
        d.r.current->scale = 1.0;
        // Cleared first, so that the true expected below can only come from the run.
        d.r.current->unsaved = false;
        float accumulator = 0.0f;
        d.run(accumulator);
        std::vector<std::string> expected = kOpening;
        for (const std::vector<std::string>& p : c.passes)
            expected.insert(expected.end(), p.begin(), p.end());
        // The error stage runs once, after the last pass, also when there are no passes.
        expected.push_back("error");
        EXPECT_EQ(calls, expected);
        EXPECT_TRUE(d.r.current->unsaved);
        // With no passes the driver's reset after the opening is the last write, which gives 1;
        // otherwise the last normalize leaves its 7.
        EXPECT_EQ(d.r.current->scale, c.passes.empty() ? 1.0 : 7.0);
    }
}

TEST(IterationDriver, TheAccumulatorAndItsPenalties) {
    struct Case {
        const char* name;
        float start;
        double error;
        std::vector<Point3d> points;
        float expected;
        const char* line;
    };
    // The sum is rounded to single precision after each point, so the expected value repeats the
    // three steps. Adding 0.15 in one go could differ in the last bit, and the comparison below is
    // exact.
    const float penaltyOfThree =
        static_cast<float>(static_cast<float>(static_cast<float>(1000.0f + 0.05) + 0.05) + 0.05);
    // A NaN error discards the start value: the case with 55 ends near 1000.15, not 1055.15. The
    // penalty for unusable points also applies to a valid error, as in the last case: 1 + 1 +
    // 0.05. The printed line gives the number of such points and is absent when there are none.
    const Case cases[] = {
        {"the error added", 2.0f, 1.5, {{1, 2, 3}}, 3.5f, ""},
        {"rounded to single precision",
         0.1f,
         0.2,
         {{1, 2, 3}},
         static_cast<float>(static_cast<double>(0.1f) + 0.2),
         ""},
        {"NaN gives 1000 and 0.05 per unusable point",
         55.0f,
         NAN,
         {{0, 1, 1}, {1, 2, 3}, {NAN, 1, 1}, {1, INFINITY, 1}},
         penaltyOfThree,
         "              3 cntNan\n"},
        {"an infinite error stays infinite", 1.0f, INFINITY, {{1, 2, 3}}, INFINITY, ""},
        {"z exactly 0 is usable", 1.0f, 1.0, {{1, 2, 0}}, 2.0f, ""},
        {"y exactly 0 is not",
         1.0f,
         1.0,
         {{1, 0, 2}},
         static_cast<float>(2.0f + 0.05),
         "              1 cntNan\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        // With no passes, only the opening and the error stage run, and the recording stages leave
        // the points alone; changes to them come from the driver.
        d.iters(0);
        errorToReport = c.error;
        d.r.current->GlobRes = c.points;
        float accumulator = c.start;
        EXPECT_EQ(d.run(accumulator), c.line);
        EXPECT_EQ(accumulator, c.expected);
        for (size_t i = 0; i < c.points.size(); ++i) {
            const Point3d& p = d.r.current->GlobRes[i];
            // isnormal rejects zero, subnormal, infinite and NaN values, while z only has to be
            // finite. This is why a zero in x or y costs a penalty and a zero in z does not.
            const bool usable = std::isnormal(c.points[i].x) && std::isnormal(c.points[i].y) &&
                                std::isfinite(c.points[i].z);
            // An unusable point is set to the origin and keeps its place in the list, so the
            // indices of the other points do not shift.
            if (!usable) { EXPECT_TRUE(recon_test::samePoint(p, Point3d{})) << i; }
        }
    }
}

TEST(IterationDriver, TheLensEstimateBlendsOnlyWhenEveryCoefficientIsSmall) {
    struct Case {
        const char* name;
        double k[3];
        bool blends;
    };
    // The bound is on the magnitude, and one coefficient that fails it blocks all three: in the
    // -0.02 case the good 0.001 is not blended either. NaN fails any comparison with the bound and
    // is dropped the same way.
    const Case cases[] = {
        {"all small", {0.004, -2e-4, 0.0}, true},
        {"0.0100001 is dropped", {0.0100001, 0.0, 0.0}, false},
        {"-0.02 is dropped", {0.001, -0.02, 0.0}, false},
        {"a third coefficient of 0.01 or more is dropped", {0.001, 0.0, 0.011}, false},
        // 0.01 rounds to 0.0099999998 in single precision: below the bound.
        {"exactly 0.01 rounds below and blends", {0.01, 0.0, 0.0}, true},
        {"NaN is dropped", {NAN, 0.0, 0.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        // A single pass makes a single blend, so the expected values need only one weighting.
        d.iters(1);
        pointCloudResult& model = d.s.model();
        model.correctionOn = true;
        model.correction = LensCoefficients{0.002, -1e-4, 0.0};
        // Starts false, so that true afterwards shows a blend: changed coefficients make the
        // fitted inverse stale.
        model.recomputeInverse = false;
        for (int j = 0; j < 3; ++j) estimate[j] = c.k[j];
        float accumulator = 0.0f;
        d.run(accumulator);
        EXPECT_EQ(model.recomputeInverse.load(), c.blends);
        // The new estimate weighs a quarter and the old value three quarters. For "all small" K0
        // becomes 0.25 * 0.004 + 0.75 * 0.002 = 0.0025, and K1 becomes -1.25e-4. The old K2 is 0,
        // so its term drops out below.
        const double K0 = c.blends ? 0.25 * c.k[0] + 0.75 * 0.002 : 0.002;
        const double K1 = c.blends ? 0.25 * c.k[1] + 0.75 * -1e-4 : -1e-4;
        const double K2 = c.blends ? 0.25 * c.k[2] : 0.0;
        EXPECT_EQ(model.correction.K0, K0);
        EXPECT_EQ(model.correction.K1, K1);
        EXPECT_EQ(model.correction.K2, K2);
    }
}

TEST(IterationDriver, PixelRefinementKeyAndMissingPasses) {
    struct Case {
        const char* name;
        float radius;
        bool missing;
        const char* last;
    };
    const Case cases[] = {
        {"0.5: refined", 0.5f, false, "pixels 0.500000"},
        {"0: skipped", 0.0f, false, "error"},
        {"-1: skipped", -1.0f, false, "error"},
        {"missing: skipped", 0.0f, true, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.iters(0);
        reconKey(d.params, "iterate", "fRefinePixels").rFloat() = c.radius;
        // The key is set above and removed again here, so the missing case differs from "0:
        // skipped" only in the key's absence.
        if (c.missing) d.params["recon"]["iterate"].remove("fRefinePixels", true);
        float accumulator = 0.0f;
        EXPECT_EQ(d.run(accumulator), "");
        // The last entry shows two things: whether the pixel stage ran, and that it comes after
        // the error stage.
        EXPECT_EQ(calls.back(), c.last);
    }
    // A missing "iters" leaves the driver after the opening.
    Driver d;
    d.params["recon"]["iterate"].remove("iters", true);
    float accumulator = 0.0f;
    // The key is read only after the opening, so the exception arrives with the six opening calls
    // already logged.
    EXPECT_EQ(thrownText([&] { runIteration(d.r, accumulator, kRecording); }), "[iters] not found");
    EXPECT_EQ(calls, kOpening);
}

TEST(IterationDriver, DebugModeTracesTheTags) {
    Driver d;
    d.iters(1);
    setDebugMode(1);
    float accumulator = 0.0f;
    const std::string out = d.run(accumulator);
    // The mode outlives this Driver. Left on, it would add trace lines to the output that other
    // tests compare exactly.
    setDebugMode(0);
    std::string expected;
    // A to E and N come before the single pass, which traces A B E twice, once for each round of
    // poses, angle and rank; F follows the passes. Each tag is right-aligned to 15 columns, then
    // repeated in quotes.
    for (const char* tag : {"A", "B", "C", "D", "E", "N", "A", "B", "E", "A", "B", "E", "F"})
        expected += std::string(14, ' ') + tag + " \"" + tag + "\"\n";
    expected += "   ITERATE end  \"ITERATE end \"\n";
    EXPECT_EQ(out, expected);
}

// Global because the adjuster lambda captures nothing.
int adjusted = 0;

TEST(IterationDriver, BundleAdjustmentHook) {
    ReconState s;
    EXPECT_EQ(realRefinementStages().bundle, &bundleAdjust);
    bundleAdjust(s.state());  // unset: nothing
    setBundleAdjuster([](reconData& state) { adjusted += state.W; });
    bundleAdjust(s.state());
    // A null adjuster removes the hook, so the real stages run by later tests do not call it.
    setBundleAdjuster(nullptr);
    bundleAdjust(s.state());
    // 640 is the width of one state, so exactly one of the three calls reached the lambda; two
    // would give 1280.
    EXPECT_EQ(adjusted, 640);
}

// The real stages on a small noisy slice with the clock fixed.
struct RealRun {
    Point3d first;
    double fov;
    double error;
};

// A constant time keeps the clock from making two runs differ, which the exact comparisons between
// them need.
int64_t fixedClock() { return 1234567890123; }

// Runs the real stages on a fresh state and returns copies of the results, since the state ends
// with this function. The change is applied to the parameters before the state is built from them.
RealRun realIteration(const std::function<void(psv&)>& change) {
    psv params = scene::reconParamsBlock();
    change(params);
    ReconState s(640, 480, params);
    scene::TrackOptions noise;
    noise.pixelNoise = 0.5;
    scene::SliceTruth truth = recon_test::lineTruth(6, recon_test::cloudPoints(80), 0.3);
    recon_test::placeTruth(s, truth, noise);
    setReconClock(fixedClock);
    float accumulator = 0.0f;
    capturedStdout([&] { s.state().iterate(accumulator); });
    // A null clock takes the fixed one out again, so that it does not stay in force for other
    // tests.
    setReconClock(nullptr);
    return RealRun{s.state().current->GlobRes[0], s.state().current->fov, s.state().current->error};
}

TEST(IterationDriver, OptionalKeysTakeTheirDefaults) {
    // The values written here are the defaults under test: 1, 1 and 0. Results equal to the last
    // bit show that a missing key acts like its default.
    const RealRun explicitKeys = realIteration([](psv& p) {
        reconKey(p, "iterate", "angleCorr").rFloat() = 1.0f;
        reconKey(p, "iterate", "bShift").rInt() = 1;
        reconKey(p, "iterate", "fRefinePixels").rFloat() = 0.0f;
    });
    const RealRun missingKeys = realIteration([](psv& p) {
        for (const char* key : {"angleCorr", "bShift", "fRefinePixels"})
            p["recon"]["iterate"].remove(key, true);
    });
    EXPECT_TRUE(recon_test::samePoint(explicitKeys.first, missingKeys.first));
    EXPECT_EQ(explicitKeys.fov, missingKeys.fov);
    EXPECT_EQ(explicitKeys.error, missingKeys.error);
    // Also rules out NaN, which is not below 1, and so shows that the compared runs converged to
    // something usable.
    EXPECT_LT(explicitKeys.error, 1.0);
    const RealRun noAngleStep =
        realIteration([](psv& p) { reconKey(p, "iterate", "angleCorr").rFloat() = 0.0f; });
    // Guards the comparison above: if angleCorr had no effect on the result, equal runs would
    // prove nothing about its default.
    EXPECT_NE(noAngleStep.fov, explicitKeys.fov);
}

TEST(IterationDriver, ASliceWithoutCamerasCostsExactlyTheNanPenalty) {
    ReconState s;
    scene::SliceTruth truth = recon_test::lineTruth(4, recon_test::cloudPoints(20));
    recon_test::placeTruth(s, truth);
    sliceData& slice = *s.state().current;
    // Without cameras the error comes out as NaN, which triggers the penalty of 1000.
    slice.cid.clear();
    // A zero x makes exactly one of the 20 points unusable, which adds 0.05.
    slice.GlobRes[3].x = 0.0;
    float accumulator = 12.0f;
    capturedStdout([&] { s.state().iterate(accumulator); });
    EXPECT_TRUE(std::isnan(slice.error));
    // The start value 12 is gone, as the NaN case replaces the accumulator instead of adding to
    // it.
    EXPECT_EQ(accumulator, static_cast<float>(1000.0f + 0.05));
    EXPECT_EQ(slice.GlobRes.size(), 20u);
}

}  // namespace
