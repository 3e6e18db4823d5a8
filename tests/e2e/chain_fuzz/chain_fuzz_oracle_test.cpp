// The chain fuzzer's own parts without `run`: the step tables of the tree,
// the case text, the oracle on made-up runs and item files, the shrinker on a
// made-up check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "BIOfs.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "chain_model.h"
#include "generator.h"
#include "oracle.h"
#include "psv.h"
#include "shrinker.h"
#include "step_table.h"
#include "support/event_items.h"

using namespace chain_fuzz;

namespace {

// All tests share one directory, so a name used twice means the same file, rewritten.
std::string scratch(const std::string& name) {
    return (std::filesystem::path(testing::TempDir()) / name).string();
}

// The temporary stream closes at the end of the statement, so the file is complete when the next
// statement reads it.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

psv record_of(int eventType) { return make_item(eventType); }

psv header_of(int width, int height, const char* format) {
    return make_header(width, height, format);
}

// Makes a data item, eventType 1002. `dx` counts array elements, not pixels: under the header of
// width 4 and format "CPU::u_1x8" used below, a fitting row has 12 Uchar elements, three for each
// pixel.
psv frame_of(eType type, int dx, int dy) {
    psv item = record_of(1002);
    item.declare("data", cArray(type, dx, dy, 1), true);
    return item;
}

// Goes through a real file and read_recording, so the oracle sees the records in the form it gets
// from a run's item file.
Recording recording_of(const std::string& name, const std::vector<psv>& records) {
    const std::string path = scratch(name);
    {
        BIOfs out(path.c_str(), true);
        for (const psv& record : records) record.write(&out);
        out.close();
    }
    return read_recording(path);
}

// A function-local static is built on first use and then shared, so the lists are read once. A
// table that cannot be loaded throws inside the test that asks for it, not before main.
const StepTable& tree_table() {
    static const StepTable table(tree_step_lists());
    return table;
}

}  // namespace

// Every step of every steps.def has its line; a list without one, a line of
// an unlisted step and a line that cannot be read are refused by name.
TEST(ChainFuzzTable, EveryListedStepHasItsLineAndBadTablesAreRefused) {
    EXPECT_NE(tree_table().find("crgb"), nullptr);
    EXPECT_NE(tree_table().find("gobj"), nullptr);
    EXPECT_NE(tree_table().find("merge"), nullptr);
    const std::string definitions = scratch("steps.def");
    // Lists exactly two steps, "one" and "two"; each table below is held against this list.
    write_text(
        definitions,
        "STEP(one, One, \"CPU::ANY\", \"CPU::ANY\")\nSTEP(two, Two, \"CPU::ANY\", \"CPU::ANY\")\n");
    // The valid remainder of a table line. Put behind a step name it makes a full entry, so each
    // row below can break one thing and keep the rest sound.
    const std::string line = "  step  -  same  =  keep  -  -\n";
    struct Case {
        const char* name;
        std::string table;
        const char* said;
    };
    // Each row expects only a telling piece of the message. The unknown kind stands on the table's
    // first line, so its piece also pins the file name and line number.
    const Case cases[] = {
        {"a step without a line", "one" + line, "step two of"},
        {"a line of no listed step", "one" + line + "two" + line + "three" + line,
         "step three is not listed"},
        {"two lines of one step", "one" + line + "one" + line + "two" + line,
         "two lines for step one"},
        {"an unknown kind", "one  step  cmyk@h  same  =  keep  -  -\ntwo" + line,
         "steps.fuzz:1: unknown kind"},
        {"a range without bounds", "one  step  -  same  =  keep  -  a.b=int:3\ntwo" + line,
         "has no range"},
        {"a size of no key", "one  step  -  same  /a.b  keep  -  -\ntwo" + line, "names no key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch("steps.fuzz");
        write_text(path, c.table);
        // Stays empty when the table is accepted; the search below then finds nothing and the row
        // fails.
        std::string said;
        try {
            StepTable table({{definitions, path, "libone.so"}});
        } catch (const std::string& text) {
            said = text;
        }
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

TEST(ChainFuzzCase, SeedsDrawTheSameCaseAndItsTextReadsBack) {
    GeneratorOptions options;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        const std::string text = write_case(generate_case(seed, tree_table(), options));
        // A seed is all that is needed to repeat a drawn case, so drawing twice must give the same
        // text.
        EXPECT_EQ(text, write_case(generate_case(seed, tree_table(), options)));
        // Comparing texts covers every fact write_case puts down, without a comparison of two Case
        // values.
        EXPECT_EQ(write_case(read_case(text)), text);
        const Case c = read_case(text);
        EXPECT_GE(c.stages.size(), 1u);
        EXPECT_LE(c.stages.size(), 5u);
        EXPECT_EQ(c.stages[0].head, "");
        // An offset that leads past the last stage ends its way without a path, so an empty result
        // means that stage 0 never reaches the end.
        EXPECT_FALSE(stage_paths(c.stages).empty()) << "every stage leads to the last";
    }
}

// The table decides which cases must end 0: a chain it follows whole, and
// nothing where a step meets what it fails on by its own account.
TEST(ChainFuzzModel, OnlyChainsTheTableFollowsMustRunClean) {
    const std::string head = "chain_fuzz case\nseed 1\n";
    struct Row {
        const char* name;
        std::string text;
        const char* why;  // "" for clean
    };
    // The reason is compared whole, so each row pins the step, the key and the wording. In the
    // merge of two frame kinds, stage 0 leads to stage 1 (0 + 1 + 0) and to stage 2 (0 + 1 + 1),
    // and stage 1 leads to stage 2 as well. Stage 2 thus gets the frames of cjreadf both directly
    // and after c3f.
    const Row rows[] = {
        {"converting steps", "input ppm 8 6 2\nstage - next 0 : cjread cyuv ccanny5\n", ""},
        {"a key added twice", "input ppm 8 6 2\nstage - next 0 : cjread cyuv ccanny5 ccanny7\n",
         "ccanny7 adds [transform] a second time"},
        {"a frame step without frames", "input ppm 8 6 2\nstage - next 0 : cjread cstrip c2ima\n",
         "c2ima takes frames and the items carry none"},
        {"a default the frame cannot hold", "input jpeg 1 5 2\nstage - next 0 : cjreadf cdown1\n",
         "cdown1's [down1.factor] lies outside its range"},
        {"a shared key outside one step's range",
         "input jpeg 8 6 2\nstage - next 0 : cjreadf gfillws\nkey fillg.ww int 0\n",
         "gfillws's [fillg.ww] lies outside its range"},
        {"a stage declaring frames without a format",
         "input jpeg 8 6 2\nstage - next 0 : cjreadf\nstage declare next 0 : cu2f\n",
         "stage 1 declares frames without a format"},
        {"a stage declaring frames with their format",
         "input jpeg 8 6 2\nstage - next 0 : cjreadf\nstage declare next 0 format : cu2f\n", ""},
        {"a merge of two frame kinds",
         "input jpeg 8 6 2\nstage - next 0 next1 1 : cjreadf\nstage merge next 0 : c3f\n"
         "stage merge next 0 : cpu\n",
         "stage 2 takes frames of two shapes"},
        {"a default the frame's width cannot hold",
         "input rec 9000 1 1\nrecord u16\nstage - next 0 : read ccorner5\n",
         "ccorner5's [corner.density] lies outside its range"},
        {"a registration step behind its corner step",
         "input jpeg 8 6 2\nstage - next 0 : cjreadf ccorner5 cpu c2rege5\n", ""},
        {"a registration step behind another",
         "input jpeg 8 6 2\nstage - next 0 : cjreadf ccorner5 c2rege5\nstage merge next 0 : "
         "c2rege5\n",
         "c2rege5 runs behind no ccorner5"},
        {"a registration step without its corner step",
         "input jpeg 8 6 2\nstage - next 0 : cjreadf c2rege5\n", "c2rege5 runs behind no ccorner5"},
        {"a recording of meshes", "input rec 8 6 2\nrecord mesh\nstage - next 0 : read cply\n",
         "a recording of meshes"},
        {"a replay that needs frames, of items without",
         "input rec 6 5 3\nrecord none\nprerun ppm cjread cstrip\nstage - next 0 : reads cpu\n",
         "reads fails on recorded items without frames"},
        {"a replay that passes items without frames on",
         "input rec 6 5 3\nrecord none\nprerun ppm cjread cstrip\nstage - next 0 : read cpu\n", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The load.name line is added to each row, so a row's text has to end with a newline. Its
        // value "input" is replaced by the name of the first input file when a configuration is
        // written.
        const Case c = read_case(head + row.text + "key load.name string input\n");
        EXPECT_EQ(unclean_reason(c, tree_table()), row.why);
    }
}

// A refusal is expected only where no step before it fails at set-up, and
// of a key read at each data item only where data items reach its step.
TEST(ChainFuzzModel, ARefusalIsExpectedWhereNothingFailsFirst) {
    // Each text sets a key and names the same key as the one to be refused; naming it alone would
    // leave the value out of the case.
    const std::string corner = "key corner.lowPass2 float 2.5\nrefused corner.lowPass2\n";
    const std::string filter = "key mfilt.val float 2.5\nrefused mfilt.val\n";
    struct Row {
        const char* name;
        const char* size;
        const char* steps;
        std::string refused;
        bool expected;
    };
    // Several rows come in pairs that differ in one fact, so the changed answer can be laid to it.
    // ccanny2a lets the refusal through with frames of two rows and stops it with one. With
    // combine.factor 10, c2ima lets it through at width 300 and not at 1700. The declaring stage
    // makes the same difference between "6 1" and "6 2".
    const Row rows[] = {
        {"the refusing step after the source", "6 1", "ccap ccorner5", corner, true},
        {"behind a step that takes frames of two rows", "6 2", "ccap ccanny2a ccorner5", corner,
         true},
        {"behind a step that refuses frames of one row", "6 1", "ccap ccanny2a ccorner5", corner,
         false},
        {"behind a step that refuses the frames' kind", "6 2", "ccap cyuv ccorner5", corner, false},
        {"behind a step whose own value the frames cannot hold", "1 1", "ccap cdown1 ccorner5",
         corner, false},
        {"behind a step that makes frames beyond the limit", "1700 2", "ccap c2ima ccorner5",
         "key combine.factor int 10\n" + corner, false},
        {"behind the same step within the limit", "300 2", "ccap c2ima ccorner5",
         "key combine.factor int 10\n" + corner, true},
        {"a key of a step the process holds once, twice", "6 2", "ccap mfilt cpointrecon cpointrecon",
         filter, false},
        {"beside a stage declaring frames it refuses", "6 1",
         "ccap ccorner5\nstage declare next 0 format : ccanny2a", corner, false},
        {"beside a stage declaring frames it takes", "6 2",
         "ccap ccorner5\nstage declare next 0 format : ccanny2a", corner, true},
        {"a key read at each data item", "6 2", "ccap mfilt", filter, true},
        {"a key read at each data item before a step refusing the frames' kind", "6 2",
         "ccap mfilt cyuv", filter, false},
        {"a key read at each data item before a step refusing a value", "6 2",
         "ccap mfilt ccorner5", filter + "key corner.lowPass2 float 2.5\n", false},
        {"a key read at each data item behind a step that drops them", "6 2", "ccap clast mfilt",
         filter, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Splices the row into a case text: size "6 1" gives "input none 6 1 2", that is width 6,
        // height 1 and two frames. `steps` may hold a newline and go on with a second stage line,
        // as two rows do.
        const Case c = read_case(std::string("chain_fuzz case\nseed 1\ninput none ") + row.size +
                                 " 2\nstage - next 0 : " + row.steps +
                                 "\nkey capture.count_max int 2\nkey cpu_base int 0\n" +
                                 row.refused);
        EXPECT_EQ(clean_refusal(c, tree_table()), row.expected);
    }
}

TEST(ChainFuzzOracle, RunsAreJudgedByStatusOutputAndItemFile) {
    // A sound recording is a header, its data items and one end item of eventType 1003. The
    // recordings that follow each depart from this in one way, so a finding can have only one
    // cause.
    const psv header = header_of(4, 2, "CPU::u_1x8");
    const Recording whole =
        recording_of("whole.rec", {header, frame_of(Uchar, 12, 2), record_of(1003)});
    const Recording endless = recording_of("endless.rec", {header, frame_of(Uchar, 12, 2)});
    const Recording endFirst =
        recording_of("end_first.rec", {header, record_of(1003), frame_of(Uchar, 12, 2)});
    const Recording twoEnds =
        recording_of("two_ends.rec", {header, record_of(1003), record_of(1003)});
    // The frame has one row where the header announces two.
    const Recording misfit =
        recording_of("misfit.rec", {header, frame_of(Uchar, 12, 1), record_of(1003)});
    psv damagedHeader = header_of(6, 1, "CPU::u_1x8");
    // Adds bit 30 to 1004, giving 1073742828, a record kind the oracle does not know. The 6 by 1
    // frame behind it fits neither header, since width 4 asks for 12 elements in a row and width 6
    // for 18. The row passes only if such frames are not measured at all.
    damagedHeader["eventType"].rInt() = 1004 + (1 << 30);
    const Recording afterDamagedHeader = recording_of(
        "damaged_header.rec", {header, damagedHeader, frame_of(Uchar, 6, 1), record_of(1003)});
    // Holds no records, for a run that stopped before writing any.
    const Recording none;
    // The standard error of an ordinary failed run. With status 1 it is no finding, because the
    // run says why it failed.
    const std::string failed =
        " parser mess g=End of file\nrun failed: stageBulder00_: cdown1: ...\n";
    // `out` is a reference, so the recordings have to be declared before the table of cases and
    // outlive it.
    struct Case {
        const char* name;
        RunOutcome run;
        const Recording& out;
        const char* check;  // "" when the run is sound
    };
    // The run's values are exit status, signal, timeout flag, standard output and standard error,
    // with status -1 where the run did not exit by itself. Status and words must agree in both
    // directions: 0 after a told failure and 1 without a word are both "status" findings. The
    // sender's note also ends in "err" but is accepted with status 0.
    const Case cases[] = {
        {"a sound run", {0, 0, false, "", " parser mess g=End of file\n"}, whole, ""},
        {"a sound GPU run", {0, 0, false, "", "\n GPU=0x1\n\ntid =0\nGPU=close 0x1\n"}, whole, ""},
        {"a failed run", {1, 0, false, "", failed}, whole, ""},
        {"a refused configuration", {1, 0, false, "\n catch \nstage 0: ...", ""}, none, ""},
        {"the sender's note", {0, 0, false, "sender: the viewer went away err\n", ""}, whole, ""},
        {"a sanitizer report",
         {1, 0, false, "", "note\n==1==ERROR: AddressSanitizer: heap-buffer-overflow\n    #0 f\n"},
         whole,
         "sanitizer"},
        {"a crash", {-1, 11, false, "", ""}, whole, "crash"},
        {"a hang", {-1, 0, true, "", ""}, whole, "hang"},
        {"status 0 after a failure told on standard error",
         {0, 0, false, "", "Cjwrite: w.jpg was not written\n"},
         whole,
         "status"},
        {"status 0 after a failure trace", {0, 0, false, "  crgb: bad err\n", ""}, whole, "status"},
        {"status 1 without a word", {1, 0, false, "", ""}, whole, "status"},
        {"the end swallowed",
         {1, 0, false, "stageBulder00_: the end item did not leave the chain; ...\n", failed},
         whole,
         "end"},
        {"no end item", {0, 0, false, "", ""}, endless, "end"},
        {"the end item before a frame", {1, 0, false, "", failed}, endFirst, "end"},
        {"two end items", {0, 0, false, "", ""}, twoEnds, "end"},
        {"a frame one row short", {0, 0, false, "", ""}, misfit, "fit"},
        {"frames after a header of an unknown kind", {0, 0, false, "", ""}, afterDamagedHeader, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Finding finding = judge_run(c.run, c.out);
        EXPECT_EQ(finding.check, c.check) << finding.detail;
        // A report is kept whole from its first line, for a rerun that passes.
        if (finding.check == "sanitizer") {
            // The "note" line printed before the report must be gone, and the stack line after it
            // must still be there.
            EXPECT_EQ(finding.report, "==1==ERROR: AddressSanitizer: heap-buffer-overflow\n    #0 f\n");
        }
    }
}

TEST(ChainFuzzOracle, DataAndReplaysAreComparedRecordByRecord) {
    const psv header = header_of(4, 2, "CPU::u_1x16");
    psv first = frame_of(Ushort, 4, 2), second = frame_of(Ushort, 4, 2);
    // One changed element tells the two frames apart; otherwise swapping them could not be
    // noticed.
    second["data"].rCa().data[0] = 7;
    const Recording ab = recording_of("ab.rec", {header, first, second, record_of(1003)});
    const Recording ba = recording_of("ba.rec", {header, second, first, record_of(1003)});
    // One frame fewer than `ab`, for the count and for a replay that ends early.
    const Recording a = recording_of("a.rec", {header, first, record_of(1003)});
    psv marked = header_of(4, 2, "CPU::u_1x16");
    marked["eventType"].rInt() = 1004;
    const Recording abMarked =
        recording_of("ab_marked.rec", {marked, first, second, record_of(1003)});
    // Holds the same frames as `ab` under a header of width 8 instead of 4, so only a comparison
    // that looks at headers can tell them apart.
    const Recording wide =
        recording_of("wide.rec", {header_of(8, 2, "CPU::u_1x16"), first, second, record_of(1003)});

    // Ordered needs the same items in the same order, Unordered accepts `ab` against `ba`, and
    // Counted looks at the number of items, here two against one.
    EXPECT_FALSE(compare_data(ab.records, ab.records, Sameness::Ordered).found());
    EXPECT_EQ(compare_data(ab.records, ba.records, Sameness::Ordered).check, "content");
    EXPECT_FALSE(compare_data(ab.records, ba.records, Sameness::Unordered).found());
    EXPECT_EQ(compare_data(ab.records, a.records, Sameness::Counted).check, "count");
    EXPECT_FALSE(compare_data(ab.records, abMarked.records, Sameness::Ordered).found())
        << "headers do not count";

    EXPECT_FALSE(compare_replay(ab, ab).found());
    EXPECT_FALSE(compare_replay(ab, abMarked).found())
        << "a header marked 1004 announces the same frames";
    // A replay is held to more than the data: the order, the number of frames and the announced
    // shape must all agree.
    EXPECT_EQ(compare_replay(ab, ba).check, "replay");
    EXPECT_EQ(compare_replay(ab, a).check, "replay");
    EXPECT_EQ(compare_replay(ab, wide).check, "replay");

    // A stage refused its stream header: the frames follow only the set-up's
    // header, which announces another shape.
    psv setUp = header_of(4, 1, nullptr);
    // Marked 1004 and announcing one row, while the frame behind it has five.
    setUp["eventType"].rInt() = 1004;
    const Recording refused =
        recording_of("refused.rec", {setUp, frame_of(Ushort, 4, 5), record_of(1003)});
    // The second argument is the run's status. The same recording is excused after a failed run
    // and must match after a clean one; `ab`, which has its stream header, must match even after a
    // failure.
    EXPECT_FALSE(replay_must_match(refused, 1));
    EXPECT_TRUE(replay_must_match(refused, 0));
    EXPECT_TRUE(replay_must_match(ab, 1)) << "a failed run's -out with its stream header";
}

// A check that fails while the case still has a cdown1 behind two frames or
// more shrinks to the source and that step, one frame, one stage.
TEST(ChainFuzzShrinker, KeepsWhatTheFailureNeedsAndDropsTheRest) {
    GeneratorOptions options;
    options.minStages = 3;
    Case big;
    // Looks for a case with something to take away in each direction: at least three stages, two
    // frames and numbered ppm images.
    for (uint64_t seed = 1; seed < 400; ++seed) {
        big = generate_case(seed, tree_table(), options);
        if (big.input == "ppm" && big.stages.size() >= 3 && big.frames >= 2) break;
    }
    // The needed step goes into the last stage with cbuff behind it, so the shrinker has to drop
    // steps both before and after the one it must keep.
    big.stages.back().steps.push_back("cdown1");
    big.stages.back().steps.push_back("cbuff");
    // Looks at the steps of the stages only; a cdown1 in the prerun would not count.
    auto has_cdown1 = [](const Case& c) {
        for (const Stage& stage : c.stages) {
            for (const std::string& step : stage.steps) {
                if (step == "cdown1") return true;
            }
        }
        return false;
    };
    // Fails exactly when cdown1 is present, whatever the frames, sizes, keys and other stages are,
    // so all of those can be reduced to their smallest.
    auto check = [&](const Case& c) {
        Verdict verdict;
        verdict.runs = 1;
        if (has_cdown1(c)) {
            verdict.phase = "run";
            verdict.finding = {"crash", "made up"};
        }
        return verdict;
    };
    Verdict failing = check(big);
    Shrunk shrunk = shrink(big, failing, check, 1000, tree_table());
    // The signature joins the phase and the check. It has to survive the shrinking, since a
    // smaller case that fails in another way would be a different finding.
    EXPECT_EQ(shrunk.verdict.signature(), "run/crash");
    EXPECT_EQ(shrunk.smallest.stages.size(), 1u) << write_case(shrunk.smallest);
    // The two steps left are the source, which a chain cannot do without, and cdown1.
    EXPECT_EQ(step_count(shrunk.smallest), 2) << write_case(shrunk.smallest);
    EXPECT_EQ(shrunk.smallest.frames, 1);
    // For positive sizes the product is 1 only when both sides are 1.
    EXPECT_EQ(shrunk.smallest.width * shrunk.smallest.height, 1);
}

// Without its prerun a case records its input directly, which it can only
// for frames of a kind: items whose frames the prerun removed keep it.
TEST(ChainFuzzShrinker, KeepsThePrerunThatRemovedTheFrames) {
    const std::string head = "chain_fuzz case\nseed 1\ninput rec 6 5 3\n";
    // Looks at the candidates one reduction away from the given case, not at the end of a whole
    // shrinking, so it tells whether dropping the prerun is offered at all.
    auto drops_prerun = [&](const std::string& text) {
        for (const Case& candidate : shrink_candidates(read_case(head + text), tree_table())) {
            if (candidate.prerun.empty()) return true;
        }
        return false;
    };
    // The recorded kind decides: "none" gives no frames that could be written directly, while the
    // "u16" of the next line does, so there the prerun may go.
    EXPECT_FALSE(drops_prerun("record none\nprerun ppm cjread cstrip\nstage - next 0 : read\n"));
    EXPECT_TRUE(drops_prerun("record u16\nprerun jpeg cjreadf c3f\nstage - next 0 : read\n"));
}
