// End-to-end runs of the built `run` binary on configuration files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"
#include "support/test_frame.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::source_settings;
using runner_harness::stage_block;

namespace {

// Starts the built binary on configurations assembled from strings and checks the exit status, the
// printed text and the recording. source_stage makes a stage whose frames have pixels that
// test_pixel can predict, pass_stage one that merges its input and hands it on; joining their
// texts gives a chain. layout_of reduces a recording to header and end counts and the list of
// frame numbers, checking pixels on the way. The tests cover chains that finish, configurations
// refused before a frame flows, and runs that fail midway, which must still end their recording
// properly.
const std::string kSteps = TEST_STEPS_LIBRARY;
const std::string kExtras = TEST_EXTRAS_LIBRARY;
const std::string kNoHandles = TEST_NOHANDLES_LIBRARY;

int event_type(const psv& record) { return record["eventType"].rInt(); }

// A data record as `run` writes it: the frame inline as "data", no "handle".
void expect_frame(const psv& record, int width, int height) {
    // A failed ASSERT leaves this function but not its caller, so layout_of still lists the frame
    // and the tests go on to compare the order.
    ASSERT_EQ(event_type(record), 1002);
    ASSERT_FALSE(record.isFound("handle"));
    const cArray& pixels = record["data"].rCa();
    ASSERT_EQ(pixels.type, Ushort);
    ASSERT_EQ(pixels.dx, width);
    ASSERT_EQ(pixels.dy, height);
    // The expected pixels follow from the number the record itself carries, so a frame that
    // arrives with the pixels of another one fails even if the sequence of numbers is right.
    int frame = record["frame"].rInt();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint16_t value = *reinterpret_cast<const uint16_t*>(pixels.getOffset(x, y, 0));
            ASSERT_EQ(value, test_pixel(frame, x, y))
                << "frame " << frame << " pixel " << x << "," << y;
        }
    }
}

struct Layout {
    int headers = 0;
    std::vector<int> frames;  // frame numbers in record order
    int ends = 0;
    // True when the last record is an end item; a recording without records leaves it false.
    bool endLast = false;
};

// Splits the records of a run into headers, frames and end items; checks the
// pixels of every frame.
Layout layout_of(const std::vector<psv>& records, int width, int height) {
    Layout layout;
    for (std::size_t i = 0; i < records.size(); ++i) {
        int type = event_type(records[i]);
        // Both types count as headers, so the header numbers in the tests do not say which of the
        // two was written.
        if (type == 1001 || type == 1004) {
            ++layout.headers;
        } else if (type == 1002) {
            expect_frame(records[i], width, height);
            layout.frames.push_back(records[i]["frame"].rInt());
        } else if (type == 1003) {
            ++layout.ends;
            // Each end item sets the flag anew, so an early end followed by further records leaves
            // it false unless another end closes the recording.
            layout.endLast = i + 1 == records.size();
        }
    }
    return layout;
}

std::vector<int> ascending(int count) {
    std::vector<int> frames;
    for (int i = 0; i < count; ++i) frames.push_back(i);
    return frames;
}

// `more` goes behind the source's settings inside the same stage block; the tests use it for keys
// such as "next1" that change where the output goes.
std::string source_stage(int count, int width, int height, const std::string& more = "") {
    return stage_block({kSteps}, {"tsource"}, source_settings(count, width, height) + more);
}

std::string pass_stage(const std::string& more = "") {
    // "merge" stands first because it takes the items from the stage's input, which may come from
    // more than one earlier stage.
    return stage_block({kSteps}, {"merge", "tpass"}, more);
}

}  // namespace

struct ChainCase {
    const char* name;
    std::string config;
    int headers;
    int copiesPerFrame;  // 1: every frame once, in order; 2: twice, each input in order
};

TEST(RunnerEndToEnd, OutFileHoldsHeaderFramesAndEndOfEveryChainShape) {
    const int frames = 5, width = 16, height = 12;
    // An output goes to the stage's own index + 1 + its "next" or "next1" value. With "next1" 1,
    // stage 0 feeds stage 2 as well as stage 1, so the last stage gets each frame directly and
    // once more through stage 1. That is why those cases expect two headers and two copies per
    // frame.
    const std::vector<ChainCase> cases = {
        {"one stage",
         stage_block({kSteps}, {"tsource", "tpass"}, source_settings(frames, width, height)), 1, 1},
        {"two stages", source_stage(frames, width, height) + pass_stage(), 1, 1},
        {"three stages", source_stage(frames, width, height) + pass_stage() + pass_stage(), 1, 1},
        {"second stage without merger passes its own header",
         source_stage(frames, width, height) +
             stage_block({kSteps}, {"tpass"},
                         "  int dataX = 16 int dataY = 12 string dataFormat = \"CPU::u_1x16\"\n"),
         2, 1},
        {"second output into a merging stage",
         source_stage(frames, width, height, "  int next1 = 1\n") + pass_stage() + pass_stage(), 2,
         2},
        {"source stage that ends twice, into a merging stage",
         stage_block({kSteps, kExtras}, {"tsource", "tdoubleend"},
                     source_settings(frames, width, height) + "  int next1 = 1\n") +
             pass_stage() + pass_stage(),
         2, 2},
        {"empty preload name reaches the built-in steps",
         stage_block({kSteps, ""}, {"tsource", "rtest"}, source_settings(frames, width, height)), 1,
         1},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("chain");
        dir.write("chain.txt", c.config);
        RunResult result = dir.run("-c chain.txt -out out.rec");
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        Layout layout = layout_of(dir.records("out.rec"), width, height);
        EXPECT_EQ(layout.headers, c.headers);
        // One end is expected even where two inputs meet or the source ends twice: the merging
        // stage must fold the ends into one and pass it on after the last frame.
        EXPECT_EQ(layout.ends, 1);
        EXPECT_TRUE(layout.endLast);
        // With a single path the order is fixed and the list must be exactly 0 to 4. With two
        // paths their frames may interleave differently from run to run, so just the counts are
        // compared.
        if (c.copiesPerFrame == 1) {
            EXPECT_EQ(layout.frames, ascending(frames));
        } else {
            std::map<int, int> seen;
            for (int frame : layout.frames) ++seen[frame];
            // The number of distinct frames is checked separately, since the loop below sees only
            // frames that arrived and would not notice an absent one.
            EXPECT_EQ(static_cast<int>(seen.size()), frames);
            for (const auto& [frame, count] : seen)
                EXPECT_EQ(count, c.copiesPerFrame) << "frame " << frame;
        }
    }
}

TEST(RunnerEndToEnd, BundledExampleRunsAndWritesEveryFrameTwice) {
    RunDirectory dir("example");
    // The single quotes keep a path with blanks together as one argument; the macro is a string
    // literal that the compiler joins with its neighbours.
    RunResult result = dir.run("-c '" EXAMPLE_CONFIG "' -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    Layout layout = layout_of(dir.records("out.rec"), 640, 480);
    EXPECT_EQ(layout.headers, 2);
    // By the name of the test these are 20 frames written twice. layout_of has already compared
    // the pixels of each one at 640 by 480.
    EXPECT_EQ(layout.frames.size(), 40u);
    EXPECT_EQ(layout.ends, 1);
    EXPECT_TRUE(layout.endLast);
}

TEST(RunnerEndToEnd, BuiltInTestStepPrintsEveryItemItPasses) {
    RunDirectory dir("rtest");
    dir.write("chain.txt",
              stage_block({kSteps, ""}, {"tsource", "rtest"}, source_settings(2, 4, 2)));
    RunResult result = dir.run("-c chain.txt");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Test\n"), std::string::npos);
    EXPECT_NE(result.out.find("Test::Int eventType = 1001;"), std::string::npos);
    // Frames count from 0, so frame 1 is the second of two. "handle" follows directly here,
    // although recorded frames have none: the step sees the item as it travels inside the chain.
    EXPECT_NE(result.out.find("Test::Int frame = 1;\nTest::Int handle"), std::string::npos);
    EXPECT_NE(result.out.find("Test::Int eventType = 1003;\n\n\n"), std::string::npos);
}

TEST(RunnerEndToEnd, StageListEndsAtTwelveStagesOrAtTheFirstBlockWithoutEventType) {
    struct Case {
        const char* name;
        std::string config;
        int stages;
    };
    std::string twelve = source_stage(3, 4, 2);
    // The source stage and eleven passing stages make twelve, the most a run accepts.
    for (int i = 1; i < 12; ++i) twelve += pass_stage();
    // A block without "eventType" ends the list of stages, so the passing stage placed behind it
    // in both cases must be ignored and not counted.
    std::string unused = "{\n  int other = 1\n}\n";
    const std::vector<Case> cases = {
        {"twelve stage blocks and one more block", twelve + unused + pass_stage(), 12},
        {"third block without eventType",
         source_stage(3, 4, 2) + pass_stage() + unused + pass_stage(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("limit");
        dir.write("chain.txt", c.config);
        RunResult result = dir.run("-c chain.txt -out out.rec -v 1");
        EXPECT_EQ(result.status, 0) << result.err;
        // At message level 1 each stage prints one such line, so the number of matches is the
        // number of stages that were built. Searching on from at + 1 keeps the loop from finding
        // the same match again.
        std::size_t tables = 0;
        for (std::size_t at = result.out.find(" nextTable[ii]\n"); at != std::string::npos;
             at = result.out.find(" nextTable[ii]\n", at + 1))
            ++tables;
        EXPECT_EQ(static_cast<int>(tables), c.stages);
        Layout layout = layout_of(dir.records("out.rec"), 4, 2);
        // All three frames must also get through, which shows that the ignored blocks did not
        // change the route of the last real stage.
        EXPECT_EQ(layout.frames, ascending(3));
        EXPECT_TRUE(layout.endLast);
    }
}

TEST(RunnerEndToEnd, MessageLevelPrintsStageAndTimingLines) {
    RunDirectory dir("verbose");
    dir.write("chain.txt", source_stage(2, 4, 2) + pass_stage());
    // Both runs use the same chain and write the same recording, which is not examined here; just
    // the printed texts are compared.
    RunResult quiet = dir.run("-c chain.txt -out out.rec");
    RunResult verbose = dir.run("-c chain.txt -out out.rec -v 1");
    ASSERT_EQ(quiet.status, 0);
    ASSERT_EQ(verbose.status, 0);
    const std::vector<std::string> verboseOnly = {
        "              1 nextTable[ii]\n",
        "            225 EVENT_INIT\n",
        "           1002 CT_HEADER+1\n",
        "stageBulder time = ",
        "stageBulder00_ time1 = ",
        "stageBulder01_ time0 = ",
        "TBuffer::init OK \"TBuffer::init OK\"\n",
        "    putNext(in) \"putNext(in)\"\n",
        " gpuinit\n",
    };
    for (const std::string& line : verboseOnly) {
        SCOPED_TRACE(line);
        EXPECT_NE(verbose.out.find(line), std::string::npos);
        // The quiet run is the counter-check: a line printed at both levels would pass the first
        // expectation but not this one.
        EXPECT_EQ(quiet.out.find(line), std::string::npos);
    }
    // Timing of the source and the completion lines belong to the normal output and must appear
    // whatever the message level.
    for (const RunResult* result : {&quiet, &verbose}) {
        EXPECT_NE(result->out.find("   tsource time = "), std::string::npos);
        EXPECT_NE(result->out.find("          17152 EVENT_COMPLETE\n"), std::string::npos);
        EXPECT_NE(result->out.find("              0 bio\n"), std::string::npos);
    }
}

TEST(RunnerEndToEnd, UnusableCommandLinePrintsUsageAndRunsNothing) {
    struct Case {
        const char* name;
        const char* arguments;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"option without value", "-c", "\nUncomplete parm error: -c \n \n"},
        {"unknown option", "-bogus 3", "Unknow Parametr(s) : -bogus 3 \n"},
        {"repeated option", "-v 1 -v 2", "Unknow Parametr(s) : -v 2 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("usage");
        RunResult result = dir.run(c.arguments);
        // Status 2 sets a command line that could not be parsed apart from a run that failed,
        // which ends with 1.
        EXPECT_EQ(result.status, 2);
        // The message must open the error output, hence the match at position 0; the cause and the
        // usage table may stand anywhere after it.
        EXPECT_EQ(result.err.rfind("\nParse Error\n", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("\nUsage : "), std::string::npos);
        EXPECT_NE(result.err.find(
                      "-c                  string               Config File         mork.txt"),
                  std::string::npos);
        // Usage goes to the error stream alone, so a caller that reads the standard output never
        // takes it for results.
        EXPECT_EQ(result.out, "");
    }
}

TEST(RunnerEndToEnd, ConfigurationThatCannotRunIsRefusedBeforeAnythingRuns) {
    struct Case {
        const char* name;
        std::string config;
        std::string arguments;
        const char* expected;
    };
    const std::string source = source_stage(3, 4, 2);
    std::string thirteen = source;
    // The source and twelve passing stages make thirteen, one more than allowed. Unlike an
    // unrelated block after the twelfth stage, a further stage block is an error.
    for (int i = 1; i < 13; ++i) thirteen += pass_stage();
    // Routes follow index + 1 + value: "next1" -2 in stage 1 leads back to stage 0, and "next" 1
    // in stage 0 skips stage 1, which then has no input. The values near the limits of int make
    // sure that the range check holds where the plain sum would overflow. The width 16385 is the
    // first one beyond the allowed 16384.
    const std::vector<Case> cases = {
        {"no stage", "{\n  int other = 1\n}\n", "", "has no stage"},
        {"missing file", "", "-c absent.txt", "cannot open the configuration file [absent.txt]"},
        {"block cut short by a syntax error", "{\n  int eventType = 1\n  int = 3\n}\n", "",
         "is cut short"},
        {"block cut short by the end of the file", source + "{\n  int eventType = 1\n", "",
         "is cut short"},
        {"output nobody drains", source_stage(3, 4, 2, "  int next = 4\n") + pass_stage(), "",
         "nobody would take its output"},
        {"next1 names no stage", source_stage(3, 4, 2, "  int next1 = 6\n") + pass_stage(), "",
         "\"next1\" names no later stage"},
        {"next far out of range", source_stage(3, 4, 2, "  int next = 2147483647\n") + pass_stage(),
         "", "nobody would take its output"},
        {"next1 far out of range",
         source_stage(3, 4, 2, "  int next1 = -2147483647\n") + pass_stage(), "",
         "\"next1\" names no later stage"},
        {"next1 back into stage 0", source + pass_stage("  int next1 = -2\n"), "",
         "stage 1: \"next1\" names no later stage (stage 0)"},
        {"last stage feeds an earlier one", source + pass_stage("  int next = -2\n"), "",
         "the last stage's \"next\" must lead past it"},
        {"stage without input",
         source_stage(3, 4, 2, "  int next = 1\n") + pass_stage() + pass_stage(), "",
         "no stage sends it items"},
        {"unknown step", stage_block({kSteps}, {"tsource", "nosuchstep"}, source_settings(3, 4, 2)),
         "", "step [nosuchstep] is provided by no loaded library"},
        {"library without set_handles",
         stage_block({kSteps, kNoHandles}, {"tsource"}, source_settings(3, 4, 2)), "",
         "SetHandle DLL error!!!!"},
        {"library that cannot be loaded",
         stage_block({"nosuchlibrary.dll"}, {"tsource"}, source_settings(3, 4, 2)), "",
         "dlChain handle ==0 [nosuchlibrary.dll]"},
        {"missing builder block", "{\n  int eventType = 1\n}\n", "",
         "error  init[stageBulder] not found"},
        {"sender without port", source_stage(3, 4, 2, "  struct sender { int other = 1 }\n"),
         "-port 4000", "needs an int \"port\""},
        {"output that cannot be opened", source, "-out no/such/dir/out.rec",
         "cannot open the output file"},
        {"thirteen stage blocks", thirteen, "",
         "block 12 declares \"eventType\", but a run has at most 12 stages"},
        {"stage block declaring frames beyond the size limit",
         source + stage_block({kSteps}, {"tpass"}, "  int dataX = 16385 int dataY = 2\n"), "",
         "TBuffer: [dataX] is 16385, it must lie in 0 to 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("refuse");
        dir.write("chain.txt", c.config);
        // A case that brings its own "-c" keeps it, since a second one would be rejected as a
        // repeated option. The others get chain.txt.
        std::string arguments =
            c.arguments.find("-c ") == 0 ? c.arguments : "-c chain.txt " + c.arguments;
        if (arguments.find("-out") == std::string::npos) arguments += " -out out.rec";
        RunResult result = dir.run(arguments);
        EXPECT_NE(result.status, 0);
        // The streams are joined because some refusals are reported on the standard output and
        // others on the error output.
        EXPECT_NE((result.out + result.err).find(c.expected), std::string::npos)
            << result.out << result.err;
        // A header may already be in the recording when the refusal comes, but neither a frame nor
        // an end item, so a reader cannot mistake it for a finished stream.
        for (const psv& record : dir.records("out.rec")) {
            EXPECT_NE(event_type(record), 1002);
            EXPECT_NE(event_type(record), 1003) << "a refused run is no whole stream";
        }
        // The source prints this line whenever it has run, even at level 0, so its absence shows
        // that the refusal came first.
        EXPECT_EQ(result.out.find("tsource time ="), std::string::npos) << "the source ran";
    }
}

// A ring makes a slot texture when a frame needs it: a later stage whose
// block announces frames of the largest size (512 MiB each) runs the small
// frames of its input within an address space far below a ring of them.
TEST(RunnerEndToEnd, StageAnnouncingLargeFramesCostsNothingWhileSmallFramesFlow) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
    RunDirectory dir("large_frames");
    // The second stage announces 16384 * 16384 pixels of two bytes, while the frames that reach it
    // are 16 by 12.
    dir.write("chain.txt",
              source_stage(5, 16, 12) +
                  stage_block({kSteps}, {"tpass"},
                              "  int dataX = 16384 int dataY = 16384 string dataFormat = "
                              "\"CPU::u_1x16\"\n"));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    rlimit limited = before;
    // 2 GiB, the room of just four frames of the announced size. The shift is done in rlim_t,
    // because 2 << 30 does not fit into a 32-bit int.
    limited.rlim_cur = rlim_t{2} << 30;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    // The child process inherits the limit, which is why it is set in the test process right
    // before the run.
    RunResult result = dir.run("-c chain.txt -out out.rec");
    // The limit goes back before anything is checked; otherwise a failed expectation or a later
    // test in this process would have to work under it.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    Layout layout = layout_of(dir.records("out.rec"), 16, 12);
    EXPECT_EQ(layout.frames, ascending(5));
    EXPECT_TRUE(layout.endLast);
}

TEST(RunnerEndToEnd, WithoutArgumentsRunsMorkTxt) {
    RunDirectory dir("mork");
    // mork.txt is the default the usage table lists for "-c", so the run needs no argument to find
    // it.
    dir.write("mork.txt", source_stage(2, 4, 2));
    RunResult result = dir.run("");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("   tsource time = "), std::string::npos);
    EXPECT_EQ(result.out.find("EVENT_INIT"), std::string::npos) << "message level 0";
}

TEST(RunnerEndToEnd, OutputThatCannotBeWrittenFailsTheRun) {
    RunDirectory dir("full");
    dir.write("chain.txt", source_stage(3, 64, 64));
    // On Linux /dev/full opens normally and fails on writing with "no space left". The run
    // therefore gets past opening its output and has to notice the failure while records are
    // written.
    RunResult result = dir.run("-c chain.txt -out /dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot write to the output file [/dev/full]"), std::string::npos)
        << result.err;
}

TEST(RunnerEndToEnd, NextOfAnotherTypeFailsConstructionNamingTheKey) {
    struct Case {
        const char* name;
        const char* member;
        const char* expected;
    };
    // The type decides, not the value: a float 0 is refused although the int 0 would be a valid
    // route.
    const Case cases[] = {
        {"float next", "  float next = 0\n",
         "\n catch \nconfiguration [chain.txt]: stage 0: [next] is of type float, it must be of "
         "type int time "
         "= "},
        {"string next", "  string next = \"1\"\n",
         "\n catch \nconfiguration [chain.txt]: stage 0: [next] is of type string, it must be of "
         "type int time "
         "= "},
        {"string next1", "  string next1 = \"1\"\n",
         "\n catch \nconfiguration [chain.txt]: stage 0: [next1] is of type string, it must be of "
         "type int time "
         "= "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("typed_next");
        dir.write("chain.txt", source_stage(3, 4, 2, c.member) + pass_stage());
        RunResult result = dir.run("-c chain.txt");
        EXPECT_EQ(result.status, 1);
        // The expected text stops right before the measured time, which varies from run to run;
        // the unit behind it is checked separately.
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
        EXPECT_NE(result.out.find(" sec \n"), std::string::npos);
    }
}

TEST(RunnerEndToEnd, FailureWhileRunningEndsWithNonZeroStatusAndKeepsTheEndItem) {
    // After a failure the source may stop early: the frames that arrive are
    // the first ones of `frames`, at least `required` of them.
    struct Case {
        const char* name;
        std::string config;
        std::vector<int> frames;
        std::size_t required;
        const char* expected;
    };
    // `required` counts the frames that are certain to arrive. A source failing at frame 2 has
    // already sent 0 and 1, so both are required. When a later stage fails on frame 1, just frame
    // 0 is certain, since the source may stop before 2, 3 and 4; frame 1 itself must never appear.
    const std::vector<Case> runs = {
        {"source fails at frame 2",
         stage_block({kSteps}, {"tsource", "tpass"}, source_settings(5, 4, 2, "int failAt = 2")),
         {0, 1},
         2,
         "error  runtsource: failing on purpose"},
        {"step of a later stage fails on frame 1",
         source_stage(5, 4, 2) + stage_block({kSteps, kExtras}, {"merge", "tfailone"}),
         {0, 2, 3, 4},
         1,
         "tfailone: failing on frame 1 e\n"},
        {"first stage without a source",
         stage_block({kSteps}, {"tpass"}, "  int dataX = 4 int dataY = 2\n") + pass_stage(),
         {},
         0,
         "the first step of the stage is no source"},
        {"step of a later stage keeps the end item",
         source_stage(5, 4, 2) + stage_block({kSteps, kExtras}, {"merge", "tdropend"}),
         {0, 1, 2, 3, 4},
         5,
         "the end item did not leave the chain"},
    };
    for (const Case& c : runs) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("failure");
        dir.write("chain.txt", c.config);
        RunResult result = dir.run("-c chain.txt -out out.rec");
        // The cause is looked for on the standard output, where the failing step reports it, and
        // the summary of the run on the error output.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
        EXPECT_NE(result.err.find("run failed: "), std::string::npos) << result.err;
        Layout layout = layout_of(dir.records("out.rec"), 4, 2);
        EXPECT_EQ(layout.headers, 1);
        EXPECT_GE(layout.frames.size(), c.required);
        // This has to be an ASSERT: std::equal below reads as many elements of c.frames as the
        // layout has, and would run past the end of a shorter list.
        ASSERT_LE(layout.frames.size(), c.frames.size());
        // Compares the arrived frames with the beginning of the expected list, so stopping early
        // is accepted but a gap or a swapped order is not.
        EXPECT_TRUE(std::equal(layout.frames.begin(), layout.frames.end(), c.frames.begin()));
        // A run that fails midway still closes its recording with exactly one end item, even where
        // a step swallowed the end. This is the difference from a refused configuration, which
        // writes none.
        EXPECT_EQ(layout.ends, 1);
        EXPECT_TRUE(layout.endLast);
    }
}
