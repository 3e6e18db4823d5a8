// The initial angle sweep on a recording stand-in for the core: which angles
// it tries, which one wins, the mirrored trials, the iterations, the trial
// stride and the end phase; the mirroring, the flip iterations and the
// shuffle on their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "angle_sweep.h"
#include "fake_run_parts.h"
#include "recon_clock.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::ReconState;
using run_test::FakeRunParts;
using run_test::isMirrored;

// The defaults sweep 20, 30, 40 and 50, since the stop is excluded. An angle of 0 selects the
// sweep, while a positive one, as in the fixed-angle test, bypasses start, stop and increment.
struct SweepKeys {
    int angle = 0;
    int start = 20;
    int stop = 60;
    int increment = 10;
    float flip = 10.0f;
    int iters = 5;
};

// The initSeg reference points into params, so the writes below change the block that is returned.
// Keys not written here keep the values of the scene's block.
psv sweepParams(const SweepKeys& k) {
    psv params = scene::reconParamsBlock();
    psv& initSeg = params["recon"]["initSeg"];
    initSeg["angle"].rInt() = k.angle;
    initSeg["angleStart"].rInt() = k.start;
    initSeg["angleStop"].rInt() = k.stop;
    initSeg["angleInc"].rInt() = k.increment;
    initSeg["flip"].rFloat() = k.flip;
    initSeg["iters"].rInt() = k.iters;
    return params;
}

// A constant time makes the track shuffle inside initAngle repeatable from run to run.
int64_t fixedClock() { return 1650000000123456; }

// One sweep on the walk state of `slices` slices; the best slice as
// finalizeSlice saw it.
struct Sweep {
    // The finalize hook captures this, so a Sweep must stay where it was built and must not be
    // copied or moved. A test that installs its own onFinalize replaces the hook, and finalAngle
    // and finalMirrored then keep their initial values.
    explicit Sweep(const SweepKeys& keys, int slices = 3, int length = 6)
        : run(640, 480, sweepParams(keys)), parts(run.state(), run.model()) {
        run_test::makeWalkState(run.state(), slices, length);
        setReconClock(fixedClock);
        // The values are taken at this moment because the end phase puts a new slice into current;
        // reading the slice after go() would no longer show the trial that won.
        parts.onFinalize = [this] {
            finalAngle = run.state().current->fov;
            finalMirrored = isMirrored(*run.state().current);
        };
    }
    // The installed clock is global, so it has to be taken out again or it would leak into later
    // tests. For the same reason two Sweeps should not overlap: the first to end removes the clock
    // for both.
    ~Sweep() { setReconClock(nullptr); }
    // Runs the whole sweep and returns what it printed. The order of calls is left in parts.log,
    // which the tests read afterwards.
    std::string go() {
        psv item;
        item.init(Struct);
        return capturedStdout([&] { initAngle(run.state(), run.model(), parts, item); });
    }
    // The angles of the iterations before the slice was finalised, in order,
    // without repeats.
    std::vector<double> triedAngles() const {
        std::vector<double> angles;
        for (const std::string& e : parts.log) {
            // The end phase iterates as well, and its entries must not pass for trials.
            if (e == "finalize") break;
            if (e.rfind("iterate ", 0) != 0) continue;
            // The 8 is the length of "iterate ". std::stod stops at the first character that is no
            // number, so "iterate 20 mirrored" reads as 20 and merges with the plain entries of
            // that angle.
            const double a = std::stod(e.substr(8));
            // Only neighbouring repeats are merged, so a sweep that came back to an earlier angle
            // would show it twice.
            if (angles.empty() || angles.back() != a) angles.push_back(a);
        }
        return angles;
    }

    // run has to be declared before parts: members are built in declaration order, and parts is
    // constructed from run's state and model.
    ReconState run;
    FakeRunParts parts;
    double finalAngle = 0.0;
    bool finalMirrored = false;
};

TEST(AngleSweep, TriesTheAnglesBelowTheStop) {
    struct Case {
        const char* name;
        int start, stop, increment;
        std::vector<double> tried;
    };
    // The stop is exclusive and need not be hit exactly: from 30 with increment 5 and stop 31, 30
    // is tried and 35 is already past the end.
    const Case cases[] = {
        {"20 to 60 by 10", 20, 60, 10, {20, 30, 40, 50}},
        {"start equal to stop", 30, 30, 5, {}},
        {"start above stop", 40, 30, 5, {}},
        {"one step", 30, 31, 5, {30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepKeys keys;
        keys.start = c.start;
        keys.stop = c.stop;
        keys.increment = c.increment;
        Sweep s(keys);
        const std::string printed = s.go();
        EXPECT_EQ(s.triedAngles(), c.tried);
        // Without a trial the slice goes on at angle 10.
        EXPECT_EQ(s.finalAngle, c.tried.empty() ? 10.0 : c.tried.front());
        EXPECT_EQ(s.parts.log.front(), "step 0 to 0 stride 1");
        // The start angle is set even when no trial follows, as the two cases with an empty list
        // show.
        EXPECT_EQ(s.parts.log[1], "fov " + std::to_string(c.start));
        EXPECT_NE(printed.find("initAngle time "), std::string::npos);
    }
}

TEST(AngleSweep, KeepsTheFirstAngleOfTheSmallestErrorAndStopsEarlyAfterAGoodOne) {
    struct Case {
        const char* name;
        std::map<int, double> errors;  // by angle; 1.0 elsewhere
        double winner;
        std::vector<double> tried;
    };
    // The early stop needs both an error above 8 and a best so far below 2. With 1.5 then 8.5 the
    // sweep ends at 30 and never reaches 40; with 9.0 then 9.5 the best is still 9.0, so it goes
    // on and finds 1.0 at 40. The errors stay below the default flip of 10, which keeps mirrored
    // trials out of this test.
    const Case cases[] = {
        {"a tie keeps the earliest",
         {{20, 3.0}, {30, 0.5}, {40, 0.5}, {50, 2.0}},
         30,
         {20, 30, 40, 50}},
        {"above 8 after a best below 2 stops", {{20, 1.5}, {30, 8.5}}, 20, {20, 30}},
        {"8 exactly goes on", {{20, 1.5}, {30, 8.0}, {40, 1.0}}, 40, {20, 30, 40, 50}},
        {"a bad first angle does not stop",
         {{20, 9.0}, {30, 9.5}, {40, 1.0}},
         40,
         {20, 30, 40, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep s(SweepKeys{});
        s.parts.sliceError = [&](const sliceData& slice) {
            const auto e = c.errors.find(static_cast<int>(slice.fov));
            return e != c.errors.end() ? e->second : 1.0;
        };
        s.go();
        EXPECT_EQ(s.triedAngles(), c.tried);
        EXPECT_EQ(s.finalAngle, c.winner);
        // By now current is the end phase's slice, so this checks that the winning angle was
        // carried over to it.
        EXPECT_FLOAT_EQ(static_cast<float>(s.run.state().current->fov),
                        static_cast<float>(c.winner));
    }
}

TEST(AngleSweep, TriesTheMirroredPointsAboveTheFlipErrorAndKeepsThemUnlessWorse) {
    struct Case {
        const char* name;
        double plain;
        double mirrored;
        bool tried;
        bool kept;
    };
    // flip 5; the error of every angle but 20 is 1.
    const Case cases[] = {
        {"equal to flip", 5.0, 0.0, false, false},
        {"above flip, mirror better", 6.0, 2.0, true, true},
        {"above flip, mirror tied", 6.0, 6.0, true, true},
        {"above flip, mirror worse", 6.0, 7.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepKeys keys;
        keys.flip = 5.0f;
        // The stop of 40 leaves just the angles 20 and 30: one trial that may mirror, and one that
        // shows what it left behind.
        keys.stop = 40;
        Sweep s(keys);
        s.parts.sliceError = [&](const sliceData& slice) {
            if (slice.fov != 20.0) return 1.0;
            return isMirrored(slice) ? c.mirrored : c.plain;
        };
        const std::string printed = s.go();
        EXPECT_EQ(printed.find("           flip \"flip\"\n") != std::string::npos, c.tried);
        // The next trial starts from the slice as the last one left it.
        const std::vector<std::string> at30 = s.parts.entries("iterate 30");
        ASSERT_FALSE(at30.empty());
        EXPECT_EQ(at30.front() == "iterate 30 mirrored", c.kept) << at30.front();
        // A rejected mirror leaves accError at the unmirrored error.
        if (c.tried && !c.kept) {
            EXPECT_NE(printed.find("              6 accError\n"), std::string::npos) << printed;
        }
    }
}

TEST(AngleSweep, RunsItsIterationsPerTrial) {
    struct Case {
        const char* name;
        int iters;
        double error;  // of every trial
        int first;     // iterations at the first angle
        int later;     // at each later one
    };
    // Error 1: later trials do not rebuild; error 4 (above 3, below flip
    // 10): each rebuilds with one more; error 12: also the mirror.
    const Case cases[] = {
        {"iters 5", 5, 1.0, 1 + 3 + 2, 3 + 2},
        {"iters 2", 2, 1.0, 1 + 0 + 2, 0 + 2},
        {"iters 5 rebuilding", 5, 4.0, 1 + 3 + 2, 1 + 3 + 2},
        {"iters 5 mirrored", 5, 12.0, 1 + 3 + 2 + 4 + 2, 1 + 3 + 2 + 4 + 2},
        {"iters 2 mirrored", 2, 12.0, 1 + 0 + 2 + 1 + 2, 1 + 0 + 2 + 1 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepKeys keys;
        keys.iters = c.iters;
        keys.stop = 40;
        Sweep s(keys);
        // A constant error of 12 is above 8, yet the sweep still reaches 30 because the best error
        // is 12 too, not below 2.
        s.parts.sliceError = [&](const sliceData&) { return c.error; };
        s.go();
        // Iterations at an angle before the slice was finalised.
        auto at = [&](const char* angle) {
            size_t n = 0;
            for (const std::string& e : s.parts.log) {
                // The first angle wins the tie, so the end phase iterates at 20 again; without
                // this break those entries would swell its count.
                if (e == "finalize") break;
                // A match at position 8 means that the angle directly follows "iterate ". Mirrored
                // entries match too and are meant to be counted.
                n += e.rfind("iterate ", 0) == 0 && e.find(angle) == 8;
            }
            return n;
        };
        EXPECT_EQ(at("20"), static_cast<size_t>(c.first));
        EXPECT_EQ(at("30"), static_cast<size_t>(c.later));
    }
}

TEST(AngleSweep, FlipIterations) {
    // The step lies between 10 and 11: 10 gives 9, but 11 gives 11. Counts of 1 and below give 0,
    // never a negative number.
    const std::pair<int, int> cases[] = {{2, 1},   {3, 2}, {5, 4}, {10, 9}, {11, 11},
                                         {20, 20}, {1, 0}, {0, 0}, {-3, 0}};
    for (const auto& c : cases) EXPECT_EQ(flipIterations(c.first), c.second) << c.first;
}

TEST(AngleSweep, RefinesTheTrialSliceOnEveryLenOverSeventhImage) {
    // The stride is the length divided by 7 in whole numbers, but at least 1: 6 / 7 would be 0 and
    // becomes 1, 13 / 7 is 1, 14 / 7 is 2.
    const std::pair<int, int> cases[] = {{6, 1}, {7, 1}, {13, 1}, {14, 2}, {20, 2}, {49, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Sweep s(SweepKeys{}, 2, c.first);
        // The value 3 matches none of the expected trial strides, so a stride that was not put
        // back would show.
        s.run.state().camsInc = 3;
        const std::string printed = s.go();
        EXPECT_EQ(s.parts.log.front(), "step 0 to 0 stride " + std::to_string(c.second));
        EXPECT_EQ(s.run.state().camsInc, 3) << "restored";
        EXPECT_EQ(s.parts.entries("step").back(), "step 0 to 0 stride 3") << "the end phase";
        char line[64];
        std::snprintf(line, sizeof line, "%15d pointRef->mapLen[pointRef->sInd]\n", c.first);
        EXPECT_NE(printed.find(line), std::string::npos);
    }
}

TEST(AngleSweep, AFixedAngleRefinesAtHalfThenAtTheAngle) {
    SweepKeys keys;
    keys.angle = 3;
    keys.iters = 2;
    Sweep s(keys);
    // An arbitrary value that the status entries must repeat, which shows that the reported sweep
    // error comes from the parts here.
    s.parts.sweep = 123.0f;
    s.go();
    // Half of 3 is 1.5. Each of the two angles gets iters = 2 iterations and one report, and only
    // then is the slice finalised. The end phase logs more after this, so only the beginning of
    // the log is compared.
    const std::vector<std::string> expected = {
        "step 0 to 0 stride 1", "fov 1.5", "iterate 1.5", "iterate 1.5",
        "status 0 sweep 123",   "points",  "iterate 3",   "iterate 3",
        "status 0 sweep 123",   "points",  "finalize"};
    ASSERT_GE(s.parts.log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(s.parts.log.begin(), s.parts.log.begin() + expected.size()),
              expected);
    EXPECT_EQ(s.finalAngle, 3.0);
}

TEST(AngleSweep, EndsOnAFreshSliceAtTheAngleFoundWithCorrectionOff) {
    SweepKeys keys;
    keys.stop = 30;
    keys.iters = 3;
    Sweep s(keys, 3);
    reconData& state = s.run.state();
    state.sets[4] = std::make_unique<sliceData>();
    s.run.model().correctionOn = true;
    sliceData* trial = state.current.get();
    // Finalising moves the angle from 20 to 21.25, so the end phase passes only if it reads the
    // angle from the finalised slice and not from the sweep's winner.
    s.parts.onFinalize = [&] { state.current->fov = 21.25; };
    s.go();
    EXPECT_EQ(state.sets[4], nullptr) << "the stored slices are dropped";
    // The old pointer serves for comparison only; it must not be followed, since the slice it
    // named may be gone.
    EXPECT_NE(state.current.get(), trial) << "a new slice";
    EXPECT_FLOAT_EQ(static_cast<float>(state.current->fov), 21.25f);
    EXPECT_FALSE(s.run.model().correctionOn);
    // Correction was switched on before the sweep, so this shows that it is off during the trials
    // already and not just at the end.
    EXPECT_EQ(s.parts.count("iterate 20 corrected"), 0u);
    // After finalize: the rebuild, then iters iterations each from 0, each
    // reported with sweepError = accError x (3 - 1).
    const auto at = std::find(s.parts.log.begin(), s.parts.log.end(), "finalize");
    const std::vector<std::string> tail(at + 1, s.parts.log.end());
    const std::vector<std::string> expected = {"step 0 to 0 stride 1",
                                               "iterate 21.25",
                                               "status 0 sweep 2",
                                               "points",
                                               "iterate 21.25",
                                               "status 0 sweep 2",
                                               "points",
                                               "iterate 21.25",
                                               "status 0 sweep 2",
                                               "points"};
    EXPECT_EQ(tail, expected);
}

TEST(AngleSweep, MirrorsThePointsInDepthAboutTheMiddleCamera) {
    ReconState run;
    run_test::makeWalkState(run.state(), 1);
    sliceData& slice = *run.state().current;
    // C = (0, 0, 10), |C| = 10.
    slice.GlobRes = {{0, 0, 5}, {0, 0, -20}, {0, 0, 10}, {3, 0, 6}};
    slice.superMedB = {{9, 9, 9}, {9, 9, 9}};
    // A point at distance d from C moves along its ray to distance f = 2 |C| - d. For (0, 0, 5), d
    // is 5 and f is 15, which leads from z = 10 to z = -5. For (0, 0, -20), d is 30 and f would be
    // -10, so the lower limit of 0.1 applies.
    mirrorSliceDepth(slice);
    using geometry_test::expectPointNear;
    expectPointNear(slice.GlobRes[0], {0, 0, -5}, 1e-12);
    // Beyond 2 |C| from C: at least 0.1 from C.
    expectPointNear(slice.GlobRes[1], {0, 0, 9.9}, 1e-12);
    // C itself stays.
    expectPointNear(slice.GlobRes[2], {0, 0, 10}, 1e-12);
    // d = 5, f = 15: three times as far along the same ray.
    expectPointNear(slice.GlobRes[3], {9, 0, -2}, 1e-12);
    // superMedB keeps its own length of 2 although GlobRes has 4 points; its entries are
    // overwritten with the mirrored points.
    ASSERT_EQ(slice.superMedB.size(), 2u);
    EXPECT_EQ(slice.superMedB[1].z, slice.GlobRes[1].z);
}

TEST(AngleSweep, ShufflesTheTrackIdsByTheClock) {
    sliceData empty;
    shuffleIndices(empty, 5);
    EXPECT_TRUE(empty.hashindices.empty());

    // Each call starts from the ordered ids 0 to 49, so two results differ only through the time
    // given.
    auto shuffled = [](int64_t t) {
        sliceData slice;
        for (int i = 0; i < 50; ++i) slice.hashindices.push_back(i);
        shuffleIndices(slice, t);
        return slice.hashindices;
    };
    const std::vector<int32_t> a = shuffled(fixedClock()), b = shuffled(fixedClock());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, shuffled(fixedClock() + 1));
    // The low 32 bits are the same as for a, so a seed cut to 32 bits would give the same order
    // and fail here. The cast comes before the shift because an int could not hold the result.
    EXPECT_NE(a, shuffled(fixedClock() + (int64_t(1) << 32))) << "the high word counts";
    // Sorting has to give back 0 to 49, so no id is lost or doubled; the last comparison then
    // shows that the order did change.
    std::vector<int32_t> sorted = a;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sorted[i], i);
    EXPECT_NE(a, sorted);

    // initAngle shuffles with the reconstruction's clock.
    Sweep s(SweepKeys{});
    // The ids are copied before the sweep runs and shuffled once by hand. Equality at finalize
    // therefore means that initAngle shuffled once, with the installed clock, before the slice was
    // finalised.
    sliceData expected;
    expected.hashindices = s.run.state().current->hashindices;
    shuffleIndices(expected, fixedClock());
    std::vector<int32_t> seen;
    s.parts.onFinalize = [&] { seen = s.run.state().current->hashindices; };
    s.go();
    EXPECT_EQ(seen, expected.hashindices);
}

}  // namespace
