// The reconstruction run on a recording stand-in for the core: the passes,
// the sweeps and their moves, the iterations of a move, the flags, the
// debug-only calls, the final sweep, the failures; and the keys checked
// before the run starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fake_run_parts.h"
#include "recon_test_support.h"
#include "reconstruction_run.h"

namespace {

using recon_test::capturedStdout;
using recon_test::ReconState;
using recon_test::thrownText;
using run_test::FakeRunParts;

psv runParams(int iterations) {
    psv params = scene::reconParamsBlock();
    params["recon"]["iterate"]["iterations"].rInt() = iterations;
    return params;
}

// Bundles one run with its recorded log. The members are built in declaration order, and parts
// takes references from run, so run has to stay declared first.
struct RunRecord {
    // The debug mode is set on each construction, with 0 as the default, so a test that turned it
    // on does not change the calls logged in the next one.
    RunRecord(int iterations, int slices, int debug = 0)
        : run(640, 480, runParams(iterations)), parts(run.state(), run.model()) {
        run_test::makeWalkState(run.state(), slices);
        setDebugMode(debug);
    }
    // Runs defRun on the recording parts and returns what it printed; the calls themselves are
    // left in parts.log.
    std::string go() {
        psv out;
        out.init(Struct);
        return capturedStdout([&] { defRun(run.state(), run.model(), parts, out); });
    }
    // The log up to (without) its first entry `entry`, and after it.
    std::vector<std::string> before(const std::string& entry) const {
        // When the entry is missing, find gives the end and the whole log is returned.
        const auto at = std::find(parts.log.begin(), parts.log.end(), entry);
        return std::vector<std::string>(parts.log.begin(), at);
    }
    std::vector<std::string> after(const std::string& entry) const {
        // When the entry is missing the result is empty; the check before the + 1 keeps the
        // iterator from going past the end.
        const auto at = std::find(parts.log.begin(), parts.log.end(), entry);
        return std::vector<std::string>(at == parts.log.end() ? at : at + 1, parts.log.end());
    }

    ReconState run;
    FakeRunParts parts;
};

// rfind with position 0 can match only at the start, so this counts entries by prefix: "iterate
// 53" also counts "iterate 53 full" and "iterate 53 corrected".
size_t countIn(const std::vector<std::string>& log, const std::string& prefix) {
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// Two iterations over two slices give one pass and the final phase, the shortest run that shows
// each stage. Debug mode is on because "bundle", "nvm" and "bData" are logged only then.
TEST(ReconstructionRun, MakesItsCallsInOrder) {
    RunRecord r(2, 2, 1);
    const std::string printed = r.go();
    const std::vector<std::string> expected = {
        // pass 1: forward and backward, one move each
        "finalize", "step 1 to 1 stride 1", "iterate 53", "status 1 sweep 0", "points", "finalize",
        "step -1 to 0 stride 1", "iterate 53", "status 1 sweep 1", "points", "bundle", "tTest",
        // the slice finalised and refined in place
        "finalize", "nvm", "finalize", "step 0 to 0 stride 1", "iterate 53", "bData",
        // the final sweep
        "bpData", "depth full", "finalize", "step 1 to 1 stride 1", "iterate 53 full",
        "status 2 sweep 2", "points",
        // the last slice closed
        "bpData", "depth full", "finalize", "step -1 to 0 stride 1", "iterate 53 full", "inverse",
        "status 2 sweep 1", "points", "pns"};
    EXPECT_EQ(r.parts.log, expected);
    // The positions are listed in the order in which the lines must appear. "rfull time " contains
    // "full time ", so the closing timer is searched for from the save line onwards; a plain
    // search would stop at the earlier one.
    const size_t lines[] = {printed.find("rfull time "),
                            printed.find("void cPointRecon::makeSmallPointSet() time "),
                            printed.find("     rPaint(in) \"rPaint(in)\"\n"),
                            printed.find("cloudResults->save(in) \"cloudResults->save(in)\"\n"),
                            printed.find("full time ", printed.find("save(in)"))};
    for (size_t i = 0; i < std::size(lines); ++i) {
        // A missing line is npos, the largest value, and would pass the order check as the later
        // one, so presence is asserted first.
        ASSERT_NE(lines[i], std::string::npos) << i << "\n" << printed;
        if (i > 0) {
            EXPECT_LT(lines[i - 1], lines[i]) << i;
        }
    }
}

// N iterations make N - 1 passes, and the final sweep reports N. The value -1 stands for 20 and so
// gives 19 passes, while 1, 0 and -5 make none and go straight to the final phase, which still
// reports the number as given.
TEST(ReconstructionRun, MakesPassesOneToNMinusOneAndReportsNInTheFinalSweep) {
    struct Case {
        const char* name;
        int iterations;
        int passes;
        int finalIter;
        int correctedFromPass;  // 0: never during the passes
    };
    const Case cases[] = {
        {"-1 is 20", -1, 19, 20, 5}, {"1", 1, 0, 1, 0}, {"0", 0, 0, 0, 0}, {"-5", -5, 0, -5, 0},
        {"2", 2, 1, 2, 0},           {"4", 4, 3, 4, 0}, {"5", 5, 4, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRecord r(c.iterations, 3);
        r.go();
        // "tTest" is logged once the passes are over, which makes it the dividing mark between
        // them and the final phase.
        const std::vector<std::string> passes = r.before("tTest");
        const std::vector<std::string> final = r.after("tTest");
        // An entry reads "status 12 sweep 0": the number starts at character 7 and ends at the
        // next blank, here giving "12". The set drops the repeats from the moves of one pass.
        std::set<std::string> passNumbers;
        for (const std::string& e : passes)
            if (e.rfind("status ", 0) == 0) passNumbers.insert(e.substr(7, e.find(' ', 7) - 7));
        EXPECT_EQ(passNumbers.size(), static_cast<size_t>(c.passes));
        // Three slices from slice 0: two moves forward and two back per pass.
        EXPECT_EQ(countIn(passes, "status "), static_cast<size_t>(4 * c.passes));
        // The trailing blank keeps "status 2 " from matching "status 20 ".
        const std::string finalStatus = "status " + std::to_string(c.finalIter) + " ";
        // Three slices take two moves in the final sweep and one more to close the last slice.
        // Both counts being 3 means that no status in this phase carries another number.
        EXPECT_EQ(countIn(final, "status "), 3u);
        // The four corrected iterations expected below are the refinement in place plus the three
        // final moves, at one iteration each.
        EXPECT_EQ(countIn(final, finalStatus), 3u);
        // Correction from the end of pass 4 on: with N = 5 only in the final phase.
        EXPECT_EQ(countIn(final, "iterate 53 corrected"),
                  c.iterations == 5 || c.iterations == -1 ? 4u : 0u);
        size_t corrected = 0;
        for (const std::string& e : passes) corrected += e.find("corrected") != std::string::npos;
        // For -1 the passes 5 to 19 are corrected: 15 passes of four moves with one iteration
        // each, so 60. With N = 5 the switch comes at the end of the last pass, so none is
        // corrected before the final phase.
        EXPECT_EQ(corrected, c.correctedFromPass ? static_cast<size_t>(4 * (c.passes - 4)) : 0u);
        EXPECT_EQ(countIn(passes, "iterate 53 full"), 0u);
        EXPECT_EQ(countIn(final, "depth full"), 3u);
        EXPECT_EQ(countIn(r.parts.log, "bundle"), 0u) << "only with the debug switch";
        EXPECT_EQ(countIn(r.parts.log, "nvm") + countIn(r.parts.log, "bData"), 0u);
        EXPECT_TRUE(r.run.model().fullRun);
    }
}

TEST(ReconstructionRun, AMoveIteratesUntilTheSliceErrorIsBelowThreeElevenTimesAtMost) {
    struct Case {
        const char* name;
        double error;
        size_t iterations;
    };
    const Case cases[] = {
        {"3.0", 3.0, 11}, {"2.9", 2.9, 1}, {"NaN", NAN, 11}, {"1000", 1000.0, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRecord r(2, 2);
        // The error is constant, so iterating does not improve it and the count depends on the
        // limit alone.
        r.parts.sliceError = [&](const sliceData&) { return c.error; };
        r.go();
        // The first move of pass 1.
        const std::vector<std::string>& log = r.parts.log;
        // The log opens with the "finalize" of the first move, so the search starts one entry
        // later; the next "finalize" begins the second move, and the range between them holds the
        // first move's iterations.
        const auto second = std::find(log.begin() + 1, log.end(), "finalize");
        EXPECT_EQ(countIn(std::vector<std::string>(log.begin(), second), "iterate"), c.iterations);
        // Two moves per pass, the move in place, two in the final phase.
        EXPECT_EQ(r.parts.iterations, static_cast<int>(5 * c.iterations));
    }
}

// With one slice the target of a step is held at slice 0 in both directions, so a sweep ends after
// a single move. The slice is projected with full depth once in the final sweep and once more when
// it is closed.
TEST(ReconstructionRun, ASingleSliceMovesOnceASweepAndIsProjectedTwice) {
    RunRecord r(3, 1);
    r.go();
    EXPECT_EQ(countIn(r.parts.log, "step 1 to 0"), 3u) << "two passes and the final sweep";
    EXPECT_EQ(countIn(r.parts.log, "step -1 to 0"), 3u);
    EXPECT_EQ(countIn(r.parts.log, "depth full"), 2u);
    EXPECT_EQ(countIn(r.parts.log, "status 3 "), 2u);
}

TEST(ReconstructionRun, TheSweepErrorIsTakenAtTheMoveThatReachesAnEnd) {
    RunRecord r(2, 3);
    // The run does not clear the accumulated error at its start: this 0.5 is carried into the
    // first sweep error, 0.5 + 1 = 1.5.
    r.parts.acc = 0.5f;  // left by the angle sweep
    r.go();
    // Error 1 per move: accError 1.5 before the move onto slice 2, reset
    // there; 2 before the move back onto slice 0.
    const std::vector<std::string> statuses = r.parts.entries("status 1 ");
    // The first status shows 0 because no end has been reached yet. The third repeats 1.5 because
    // slice 1 is not an end, so the figure of the forward sweep still stands.
    const std::vector<std::string> expected = {"status 1 sweep 0", "status 1 sweep 1.5",
                                               "status 1 sweep 1.5", "status 1 sweep 2"};
    EXPECT_EQ(statuses, expected);
}

// With two slices a pass finalises twice, so the third call falls on the first move of pass 2, in
// the middle of the work. The text must arrive with "finalizeSlice: " in front, and the closing
// "pns" must not be reached.
TEST(ReconstructionRun, AFailureOfTheSliceFinalisationEndsTheRunWithItsText) {
    RunRecord r(3, 2);
    int calls = 0;
    r.parts.onFinalize = [&] {
        if (++calls == 3) throw "no neighbour";
    };
    std::string thrown;
    // The exception is caught inside the capture, so both its text and the lines printed before it
    // are kept for the checks.
    const std::string printed = capturedStdout([&] {
        psv out;
        out.init(Struct);
        thrown = thrownText([&] { defRun(r.run.state(), r.run.model(), r.parts, out); });
    });
    EXPECT_EQ(thrown, "finalizeSlice: no neighbour");
    EXPECT_EQ(r.parts.count("finalize"), 3u);
    EXPECT_EQ(r.parts.count("pns"), 0u);
    EXPECT_NE(printed.find("rfull time "), std::string::npos) << "the timers still print";
    EXPECT_NE(printed.find("full time "), std::string::npos);
}

// Each case spoils one key of an otherwise valid block and expects the exact text. A zero or
// negative angleInc is refused because a sweep from 30 to 70 would never reach its end with it.
TEST(ReconstructionRun, ChecksItsKeysBeforeAnyWork) {
    struct Case {
        const char* name;
        const char* block;
        const char* key;
        int value;  // -1000: removed
        const char* text;
    };
    const Case cases[] = {
        {"iterations", "iterate", "iterations", -1000, "[iterations] not found"},
        {"angle", "initSeg", "angle", -1000, "[angle] not found"},
        {"angleStart", "initSeg", "angleStart", -1000, "[angleStart] not found"},
        {"angleStop", "initSeg", "angleStop", -1000, "[angleStop] not found"},
        {"angleInc", "initSeg", "angleInc", -1000, "[angleInc] not found"},
        {"iters", "initSeg", "iters", -1000, "[iters] not found"},
        {"enableBtest", "initSeg", "enableBtest", -1000, "[enableBtest] not found"},
        {"flip", "initSeg", "flip", -1000, "[flip] not found"},
        {"angleInc 0", "initSeg", "angleInc", 0,
         "[recon.initSeg.angleInc] is 0: the angle sweep from 30 to 70 needs a step above 0"},
        {"angleInc -5", "initSeg", "angleInc", -5,
         "[recon.initSeg.angleInc] is -5: the angle sweep from 30 to 70 needs a step above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv params = scene::reconParamsBlock();
        if (c.value == -1000) {
            params["recon"][c.block].remove(c.key, true);
        } else {
            params["recon"][c.block][c.key].rInt() = c.value;
        }
        // checkRunKeys takes no argument; the parameters reach it through the state that this
        // object sets up, so the object has to be alive during the call.
        ReconState run(640, 480, params);
        EXPECT_EQ(thrownText(checkRunKeys), c.text);
    }
    {
        SCOPED_TRACE("flip as an Int");
        psv params = scene::reconParamsBlock();
        // The key is removed and declared again with an int, which changes its type and not just
        // its value; a number of the wrong type is refused rather than converted.
        params["recon"]["initSeg"].remove("flip", true);
        params["recon"]["initSeg"].declare("flip", 10, true);
        ReconState run(640, 480, params);
        EXPECT_EQ(thrownText(checkRunKeys), "[flip] must be Float");
    }
    // angleInc 0 is harmless without a sweep range or with a fixed angle.
    for (const std::pair<int, int>& startAngle : {std::pair<int, int>{70, 0}, {30, 3}}) {
        // The first pair starts the sweep at its stop of 70, which leaves no range to step
        // through; the second fixes the angle at 3, so there is no sweep. In both the zero step
        // goes unused and no error is expected.
        psv params = scene::reconParamsBlock();
        params["recon"]["initSeg"]["angleInc"].rInt() = 0;
        params["recon"]["initSeg"]["angleStart"].rInt() = startAngle.first;
        params["recon"]["initSeg"]["angle"].rInt() = startAngle.second;
        ReconState run(640, 480, params);
        EXPECT_EQ(thrownText(checkRunKeys), "");
    }
}

}  // namespace
