// What the application decides before any stage runs: links between stages,
// the adjusted stage blocks, and the records of the -out file.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CTexture.h"
#include "StageSlot.h"
#include "TextParser.h"
#include "cArray.h"
#include "framework/datamodel_memory_bio.h"
#include "item_record.h"
#include "runner_chain_fixture.h"
#include "stage_block.h"
#include "stage_plan.h"

namespace {

// One stage's links as the configuration writes them. Both offsets count from the following stage,
// so 0 means the next one, -1 the stage itself and -2 the one before it.
struct Link {
    int next;   // offset as written in "next" (0: the following stage)
    int next1;  // offset as written in "next1"; -99 for none
};

// Turns the offsets into absolute stage indexes, runs check_stage_links() on them and returns the
// text it throws, or an empty string if the plan is accepted. For example, stage 0 with next 1
// gets nextIndex 0 + 1 + 1 = 2.
std::string check(const std::vector<Link>& links, std::vector<int32_t>& counts) {
    StageSlot slots[12];
    for (std::size_t i = 0; i < links.size(); ++i) {
        int index = static_cast<int>(i);
        slots[i].nextIndex = index + 1 + links[i].next;
        // With -99 the index below is still computed, but hasNext1 is false, so it does not stand
        // for a link.
        slots[i].hasNext1 = links[i].next1 != -99;
        slots[i].next1Index = index + 1 + links[i].next1;
    }
    // The -1 marks entries that the check has not written; a stage of the plan left uncounted
    // would then differ from the expected 0 or more.
    counts.assign(12, -1);
    try {
        // The second argument is the index of the last stage, not the number of stages, hence the
        // minus one.
        check_stage_links(slots, static_cast<int>(links.size()) - 1, counts.data());
    } catch (const char* text) {
        return text;
    }
    return "";
}

}  // namespace

TEST(RunnerStageLinks, AcceptsForwardLinksAndRefusesLinksThatWouldHang) {
    const int none = -99;
    struct Case {
        const char* name;
        std::vector<Link> links;
        std::string failure;          // empty: accepted
        std::vector<int32_t> inputs;  // input counts of an accepted plan
    };
    // In the case of the merging stage, stage 0 leads to 1 by "next" and to 0 + 1 + 1 = 2 by
    // "next1", and stage 1 leads to 2. Stage 2 is thus fed twice, which gives the counts 0, 1, 2.
    // The last stage must lead past the end, while an earlier one must not.
    const std::vector<Case> cases = {
        {"one stage", {{0, none}}, "", {0}},
        {"three in a row", {{0, none}, {0, none}, {0, none}}, "", {0, 1, 1}},
        {"second output into a merging stage", {{0, 1}, {0, none}, {0, none}}, "", {0, 1, 2}},
        {"skip over a stage that is fed by a second output",
         {{1, 0}, {0, none}, {0, none}},
         "",
         {0, 1, 2}},
        {"last stage feeding far past the end", {{0, none}, {7, none}}, "", {0, 1}},
        {"output nobody drains",
         {{3, none}, {0, none}},
         "stage 0: \"next\" leads past the last stage (1)",
         {}},
        {"stage feeding itself",
         {{0, none}, {-1, none}, {0, none}},
         "stage 1: \"next\" must lead to a later stage",
         {}},
        {"last stage feeding an earlier one",
         {{0, none}, {-2, none}},
         "stage 1: the last stage's \"next\" must lead past it",
         {}},
        {"second output past the last stage",
         {{0, 2}, {0, none}},
         "stage 0: \"next1\" names no later stage",
         {}},
        {"second output into its own stage",
         {{0, none}, {0, -1}},
         "stage 1: \"next1\" names no later stage",
         {}},
        {"second output back into stage 0",
         {{0, none}, {0, -2}},
         "stage 1: \"next1\" names no later stage (stage 0)",
         {}},
        {"stage without input",
         {{1, none}, {0, none}, {0, none}},
         "stage 1: no stage sends it items",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> counts;
        std::string failure = check(c.links, counts);
        if (c.failure.empty()) {
            EXPECT_EQ(failure, "");
            // Cuts off the entries beyond the plan, so that only its own stages are compared.
            counts.resize(c.inputs.size());
            EXPECT_EQ(counts, c.inputs);
        } else {
            // rfind() with position 0 tests for a prefix, so the message may go on after the
            // expected words.
            EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        }
    }
}

// Tests of adjust_stage_block(), which takes its input from global option values as well as from
// the block. The fixture sets those globals to known values around each test.
class RunnerStageBlock : public ::testing::Test {
protected:
    void SetUp() override {
        inputFileName.clear();
        exportFileName.clear();
        port = 0;
        sAppPath = "/opt/bin/run";
    }
    // The globals outlive the test, so a file name or port set here must not reach the next one.
    void TearDown() override { SetUp(); }

    // Makes a 1001 item with `value` as a struct member. `value` has to be a struct, since its
    // members are taken through rNs().
    static psv block_with(const char* member, psv value) {
        psv block = make_item(1001);
        block.declare(member, value.rNs(), true);
        return block;
    }
    // Copies only an int or a string into the new struct; a value of another type would give a
    // struct without the member.
    static psv struct_with(const char* name, const psv& value) {
        psv s;
        s.init(Struct);
        if (value.type() == Int) s.declare(name, value.rInt(), true);
        if (value.type() == String) s.declare(name, value.rString(), true);
        return s;
    }
    static psv text(const char* value) {
        psv t;
        t.init(String);
        t.rString() = value;
        return t;
    }
    static psv number(int value) {
        psv n;
        n.init(Int);
        n.rInt() = value;
        return n;
    }
};

// Shows which side wins for each member: an own load name survives unless -in is given, an own
// export goes even without -export, and an own port survives a -port of 0.
TEST_F(RunnerStageBlock, CommandLineValuesReplaceTheBlocksOwn) {
    struct Case {
        const char* name;
        std::string input, exported;
        int senderPort;
        psv block;
        std::string loadName;  // "load" "name" afterwards
        bool hasExport;
        int portAfter;  // "sender" "port" afterwards; -1 without "sender"
    };
    const std::vector<Case> cases = {
        {"no load, no -in", "", "", 0, make_item(1001), "", false, -1},
        {"own load kept without -in", "", "", 0,
         block_with("load", struct_with("name", text("mine"))), "mine", false, -1},
        {"-in replaces the own load name", "cam.rec", "", 0,
         block_with("load", struct_with("name", text("mine"))), "cam.rec", false, -1},
        {"own export dropped", "", "", 0, block_with("export", struct_with("name", text("x.ply"))),
         "", false, -1},
        {"-export given", "", "mesh.ply", 0,
         block_with("export", struct_with("name", text("x.ply"))), "", true, -1},
        {"-port sets the sender's port", "", "", 4100,
         block_with("sender", struct_with("port", number(4007))), "", false, 4100},
        {"-port 0 keeps the file's port", "", "", 0,
         block_with("sender", struct_with("port", number(4007))), "", false, 4007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inputFileName = c.input;
        exportFileName = c.exported;
        port = c.senderPort;
        // The cases are const and the adjustment works in place, so it gets a copy.
        psv block = c.block;
        adjust_stage_block(block);
        // This is read in every case, also where the block had no "load"; the name is then
        // expected to be empty.
        EXPECT_EQ(block["load"]["name"].rString(), c.loadName);
        EXPECT_EQ(block.isFound("export"), c.hasExport);
        if (c.hasExport) {
            EXPECT_EQ(block["export"]["name"].rString(), c.exported);
        }
        // Looks at "sender" only in the cases that have one.
        if (c.portAfter >= 0) {
            EXPECT_EQ(block["sender"]["port"].rInt(), c.portAfter);
        }
        EXPECT_EQ(block["AppPath"].rString(), "/opt/bin/run");
    }
}

TEST_F(RunnerStageBlock, RefusesMembersThatCannotBeAdjusted) {
    struct Case {
        const char* name;
        psv block;
        std::string failure;
    };
    // An int where a struct belongs, for the last case.
    psv loadNotStruct = make_item(1001);
    loadNotStruct.declare("load", 5, true);
    const std::vector<Case> cases = {
        {"sender without port", block_with("sender", struct_with("other", number(1))),
         "[sender] needs an int \"port\""},
        {"sender port of another type", block_with("sender", struct_with("port", text("4007"))),
         "[sender] needs an int \"port\""},
        {"load that is no struct", loadNotStruct, "[load] must be a struct"},
    };
    // Both options are set for every case. The two sender cases have no "load" and must still fail
    // because of their port, so -in without a "load" is no reason for refusal.
    inputFileName = "cam.rec";
    port = 4100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv block = c.block;
        std::string failure;
        try {
            adjust_stage_block(block);
        } catch (const char* t) {
            failure = t;
        }
        EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    }
}

// The -out file records items as the item files do (item_record.h).
TEST(RunnerItemRecord, DataItemsCarryTheirPixelsInlineOtherItemsStayAsTheyAre) {
    runner_chain::bind_pool();
    CTexture_u1x16 frame(3, 2);
    cArray* pixels = getPhA(frame.handle);
    // Fills the 3 x 2 pixels with 100 to 105, so that the last one tells whether the whole image
    // was carried over.
    for (int i = 0; i < 6; ++i)
        reinterpret_cast<uint16_t*>(pixels->data)[i] = static_cast<uint16_t>(100 + i);
    // Writes the item to memory and reads it back, so the checks below see what a reader of the
    // file would get. Whatever record_form() or write_record() throws passes through to the
    // caller.
    auto recorded = [](const psv& item) {
        MemoryBIO bytes;
        write_record(bytes, item, record_form(item, "run"));
        psv back;
        read_record(bytes, back);
        return back;
    };

    psv data = make_item(1002);
    data.declare("handle", static_cast<int>(frame.handle), true);
    data.declare("frame", 7, true);
    psv record = recorded(data);
    // The handle is replaced by the pixels themselves, because a handle means nothing outside the
    // process that made it.
    EXPECT_FALSE(record.isFound("handle"));
    EXPECT_TRUE(data.isFound("handle")) << "the item itself is not changed";
    EXPECT_FALSE(data.isFound("data"));
    EXPECT_EQ(record["frame"].rInt(), 7);
    const cArray& inline_pixels = record["data"].rCa();
    ASSERT_EQ(inline_pixels.type, Ushort);
    // Equal sizes are required before the sixth pixel is read directly from memory.
    ASSERT_EQ(inline_pixels.sizeOf(), pixels->sizeOf());
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(inline_pixels.data)[5], 105);

    // The other item types gain no "data" member, and their own members come back unchanged.
    for (int type : {1001, 1003, 1004}) {
        SCOPED_TRACE(type);
        psv other = make_item(type);
        other.declare("frame", 3, true);
        psv back = recorded(other);
        EXPECT_EQ(back["frame"].rInt(), 3);
        EXPECT_FALSE(back.isFound("data"));
    }

    // A handle that no texture of this test supplied: the item has to be refused instead of being
    // recorded without its pixels.
    psv bad = make_item(1002);
    bad.declare("handle", 5000, true);
    EXPECT_THROW(recorded(bad), const char*);
    // An item with a handle and its own "data" is refused too, since the inline pixels would need
    // the same member name.
    psv both = make_item(1002);
    both.declare("handle", static_cast<int>(frame.handle), true);
    both.declare("data", *pixels, true);
    EXPECT_THROW(recorded(both), const char*);
}

// Reads plans from text. Blocks count as stages up to the first one without "eventType"; whatever
// follows it is ignored. A refused plan is reported by a thrown text.
TEST(RunnerStagePlan, ReadsLeadingStageBlocksAndTheirLinks) {
    const std::string stage = "{ int eventType = 1 }\n";
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += stage;
    struct Case {
        const char* name;
        std::string text;
        int lastStage;  // -1: refused
        std::string failure;
    };
    // The first case has twelve stage blocks, then a block that ends the list, then another stage
    // block that is not counted, so the last index is 11. In the second the thirteenth block,
    // number 12 counted from 0, is itself a stage and exceeds the limit.
    const std::vector<Case> cases = {
        {"twelve blocks give twelve stages", twelve + "{ int other = 1 }\n" + stage, 11, ""},
        {"a thirteenth stage block is refused", twelve + stage + stage, -1,
         "block 12 declares \"eventType\", but a run has at most 12 stages"},
        {"third block without eventType ends the list",
         stage + stage + "{ int other = 1 }\n" + stage, 1, ""},
        {"eventType of any type", "{ float eventType = 2.5 }\n", 0, ""},
        {"no stage", "{ int other = 1 }\n", -1, "has no stage"},
        {"empty text", "", -1, "has no stage"},
        {"block cut short by a syntax error", stage + "{ int eventType = 1 int = 2 }\n", -1,
         "block 1 is cut short"},
        {"block cut short by the end of the text", stage + "{ int eventType = 1 int a = 2", -1,
         "block 1 is cut short"},
        {"next that is no int", "{ int eventType = 1 float next = 1 }\n", -1,
         "configuration [plan.txt]: stage 0: [next] is of type float, it must be of type int"},
        {"next that is a string", stage + "{ int eventType = 1 string next = \"1\" }\n", -1,
         "configuration [plan.txt]: stage 1: [next] is of type string, it must be of type int"},
        {"next1 that is a string", "{ int eventType = 1 string next1 = \"1\" }\n", -1,
         "configuration [plan.txt]: stage 0: [next1] is of type string, it must be of type int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextParser parser(std::make_unique<std::istringstream>(c.text));
        psv blocks[12];
        StageSlot slots[12];
        // Starts each slot with the following stage as its target, the link of a stage that has no
        // "next".
        for (int i = 0; i < 12; ++i) slots[i].nextIndex = i + 1;
        std::string failure;
        // Stays -1 when the call throws, which is the value the refused cases expect.
        int lastStage = -1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            lastStage = read_stage_plan(parser, "plan.txt", 12, blocks, slots);
        } catch (const char* text) {
            failure = text;
        }
        // Both captures end after the catch, so they are closed for accepted and refused plans
        // alike before anything is checked.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(lastStage, c.lastStage);
        if (c.lastStage < 0) {
            EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
            continue;
        }
        for (int i = 0; i <= lastStage; ++i) {
            // Whatever the text gave, 1 or even the float 2.5, the finished block holds the int
            // 1001. It also holds "AppPath", which the text never mentions.
            EXPECT_EQ(blocks[i]["eventType"].type(), Int);
            EXPECT_EQ(blocks[i]["eventType"].rInt(), 1001);
            EXPECT_TRUE(blocks[i].isFound("AppPath"));
        }
    }
}

// Offsets count from the following stage: in stage 0 a next of 1 gives 0 + 1 + 1 = 2 and a next1
// of 0 gives 1; in stage 1 a next1 of -2 gives 1 + 1 - 2 = 0.
TEST(RunnerStagePlan, OffsetsBecomeIndexesCountedFromTheFollowingStage) {
    TextParser parser(std::make_unique<std::istringstream>(
        "{ int eventType = 1 int next = 1 int next1 = 0 }\n"
        "{ int eventType = 1 int next1 = -2 }\n"
        "{ int eventType = 1 int next = 99999 int next1 = -99999 }\n"));
    psv blocks[12];
    StageSlot slots[12];
    for (int i = 0; i < 12; ++i) slots[i].nextIndex = i + 1;
    testing::internal::CaptureStderr();
    int lastStage = read_stage_plan(parser, "plan.txt", 12, blocks, slots);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(lastStage, 2);
    EXPECT_EQ(slots[0].nextIndex, 2);
    EXPECT_EQ(slots[0].next1Index, 1);
    // This block has no "next", so the index is that of the following stage.
    EXPECT_EQ(slots[1].nextIndex, 2);
    EXPECT_EQ(slots[1].next1Index, 0);
    EXPECT_TRUE(slots[1].hasNext1) << "a next1 naming stage 0 is a link, refused later as backward";
    // The huge offsets end just outside the slots 0 to 11, at 12 and -1, so they still name no
    // stage.
    EXPECT_EQ(slots[2].nextIndex, 12) << "far offsets are kept in range";
    EXPECT_EQ(slots[2].next1Index, -1);
}
