// pixworks steps run by the built `run` on configuration files, from the test
// source's frames to the -out file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "runner_harness.h"
#include "support/test_frame.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

std::string configuration(const std::string& file) {
    // The macro is wrapped in std::string so that + joins strings; two literals can't be added.
    return runner_harness::file_text(std::string(PIXWORKS_CONFIGURATIONS) + "/" + file);
}

// Reads the member without looking for it first, so it is meant for records that carry an int
// eventType.
int event_type(const psv& record) { return record["eventType"].rInt(); }

// The pointers lead into `records`, so they hold only while that vector lives unchanged. Called on
// a temporary, the result is good for its size() and nothing more.
std::vector<const psv*> of_type(const std::vector<psv>& records, int type) {
    std::vector<const psv*> found;
    for (const psv& record : records) {
        if (event_type(record) == type) found.push_back(&record);
    }
    return found;
}

// Counts occurrences rather than lines; the two agree for the timing labels, which stand once in a
// line. Leading spaces in a label set the least indentation that matches, as a deeper line
// contains them too.
int lines_with(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Frame `frame` of the test source after cu2f and cf2u (0 comes back as 1,
// the lowest sample cf2u writes) and cdown1 by 2.
uint16_t expected_sample(int frame, int X, int Y) {
    // Samples are summed as distances from 32768 because the division truncates towards zero, that
    // is towards the middle level. Take 32766, 32767, 32767, 32767: the sum is -5, -5 / 4 is -1
    // and the result 32767, where a plain average of the raw values would truncate to 32766.
    int sum = 0;
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 2; ++k) {
            // Output sample (1, 0) covers columns 2 and 3 of rows 0 and 1. Four zeros there count
            // as 1 each: 4 * -32767 / 4 + 32768 gives 1.
            int v = test_pixel(frame, X * 2 + k, Y * 2 + r);
            sum += (v == 0 ? 1 : v) - 32768;
        }
    }
    return static_cast<uint16_t>(sum / 4 + 32768);
}

// Checks that the frames are numbered 0, 1, ... and hold 4 x 2 samples of
// element type T with the values expected(frame, X, Y).
template <typename T, typename Expected>
void expect_frames(const std::vector<const psv*>& frames, eType type, Expected expected) {
    // With no frames the loop checks nothing and passes, so callers assert the number of frames
    // first. T and `type` have to name the same element type, as uint16_t with Ushort or float
    // with Float.
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*frames[i])["frame"].rInt(), static_cast<int>(i));
        const cArray& pixels = (*frames[i])["data"].rCa();
        // These three guard the cast and the offsets below. An ASSERT in a helper leaves only the
        // helper: the calling test goes on, marked as failed.
        ASSERT_EQ(pixels.type, type);
        ASSERT_EQ(pixels.dx, 4);
        ASSERT_EQ(pixels.dy, 2);
        for (int Y = 0; Y < 2; ++Y) {
            for (int X = 0; X < 4; ++X) {
                EXPECT_EQ(*reinterpret_cast<const T*>(pixels.getOffset(X, Y, 0)),
                          expected(static_cast<int>(i), X, Y));
            }
        }
    }
}

}  // namespace

TEST(PixworksEndToEnd, ExampleChainConvertsShrinksGroupsAndCarriesFrames) {
    RunDirectory dir("pixworks_example");
    dir.write("chain.txt", configuration("pixworks_example.txt"));
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<psv> records = dir.records("out.rec");
    ASSERT_EQ(of_type(records, 1001).size(), 1u);
    const psv& header = *of_type(records, 1001)[0];
    // The source frames are 9 x 5 and the factor is 2, so integer division gives 4 x 2; the ninth
    // column and the fifth row have no part in any output sample.
    EXPECT_EQ(header["dataX"].rInt(), 4);
    EXPECT_EQ(header["dataY"].rInt(), 2);
    EXPECT_EQ(header["dataFormat"].rString(), "CPU::u_1x16");
    std::vector<const psv*> frames = of_type(records, 1002);
    // The configuration groups frames with a Size of 2, so five frames leave one over; the count
    // shows that this last one arrives as well.
    ASSERT_EQ(frames.size(), 5u);
    expect_frames<uint16_t>(frames, Ushort, expected_sample);
    EXPECT_EQ(event_type(records.back()), 1003);
    // One end item gives one timing line for each step. The test with two end items expects two
    // for the labels it checks.
    for (const char* label : {"CpuShort2Float time = ", "CpuFloat2Short time = ", "  CpuDown1 time = ",
                              "  CPUDBuff time = ", "    CpuH2D time = ", "    CpuD2H time = "}) {
        EXPECT_EQ(lines_with(result.out, label), 1) << label << "\n" << result.out;
    }
}

TEST(PixworksEndToEnd, DumpFilterTraceAndStripSteps) {
    RunDirectory dir("pixworks_dump");
    dir.write("chain.txt", configuration("pixworks_dump_filter.txt"));
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    std::ifstream dump(dir.path("dump.raw"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(dump)), {});
    // Six frames of one row of 7 samples, 2 bytes each: 84 bytes. An exact size rules out a header
    // or further rows in the dump.
    ASSERT_EQ(bytes.size(), 6u * 7 * 2);
    for (int frame = 0; frame < 6; ++frame) {
        for (int x = 0; x < 7; ++x) {
            uint16_t value;
            // Frame 1, x = 3 starts at byte (7 + 3) * 2 = 20. memcpy is used because a char buffer
            // promises no alignment for uint16_t.
            std::memcpy(&value, bytes.data() + (frame * 7 + x) * 2, 2);
            // The dumped row is row 2 of each frame, hence the fixed Y.
            EXPECT_EQ(value, test_pixel(frame, x, 2)) << frame << ", " << x;
        }
    }

    std::vector<psv> records = dir.records("out.rec");
    std::vector<const psv*> frames = of_type(records, 1002);
    // The dump has all six frames but the recording only number 2, so the dump takes its frames
    // before the others are dropped.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ((*frames[0])["frame"].rInt(), 2);
    // The frame goes on as an item with its number, but without its pixels and its handle.
    EXPECT_FALSE(frames[0]->isFound("handle"));
    EXPECT_FALSE(frames[0]->isFound("data"));
    EXPECT_NE(result.out.find("CPUDump::init OK \"CPUDump::init OK\"\n"), std::string::npos);
    EXPECT_NE(result.out.find("Test::Int frame = 2;"), std::string::npos) << result.out;
    EXPECT_EQ(lines_with(result.out, "   CPUBase time = "), 1);
    EXPECT_EQ(lines_with(result.out, "    CpuAff time = "), 1);
}

TEST(PixworksEndToEnd, ClastLetsOnlyHeaderAndEndThrough) {
    RunDirectory dir("pixworks_last");
    dir.write("chain.txt", configuration("pixworks_last.txt"));
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<psv> records = dir.records("out.rec");
    EXPECT_EQ(of_type(records, 1001).size(), 1u);
    // No frame item comes out at all; the timing line checked below shows that the step did run.
    EXPECT_EQ(of_type(records, 1002).size(), 0u);
    EXPECT_EQ(of_type(records, 1003).size(), 1u);
    EXPECT_EQ(lines_with(result.out, "   CpuLast time = "), 1);
}

TEST(PixworksEndToEnd, FramesCrossStagesIntoTheStepsOfTheNextStage) {
    RunDirectory dir("pixworks_stages");
    dir.write("chain.txt", configuration("pixworks_two_stages.txt"));
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<psv> records = dir.records("out.rec");
    std::vector<const psv*> frames = of_type(records, 1002);
    ASSERT_EQ(frames.size(), 5u);
    // The same sums as in expected_sample, with two differences: the frames stay float, so 32768
    // isn't added back, and a 0 isn't raised to 1. Four zeros give -32768 here. The integer
    // quotient is kept on purpose as the expected value, and a float holds each such number
    // exactly.
    expect_frames<float>(frames, Float, [](int frame, int X, int Y) {
        int sum = 0;
        for (int r = 0; r < 2; ++r) {
            for (int k = 0; k < 2; ++k) sum += test_pixel(frame, X * 2 + k, Y * 2 + r) - 32768;
        }
        return static_cast<float>(sum / 4);
    });
}

TEST(PixworksEndToEnd, TwoEndItemsGiveEveryFrameOnceAndTwoTimingLines) {
    RunDirectory dir("pixworks_double_end");
    dir.write("chain.txt", configuration("pixworks_double_end.txt"));
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<psv> records = dir.records("out.rec");
    std::vector<int> numbers;
    for (const psv* frame : of_type(records, 1002)) numbers.push_back((*frame)["frame"].rInt());
    // Comparing the whole list catches a lost frame, a frame sent twice and a changed order in one
    // check.
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(event_type(records.back()), 1003);
    // The run ends only once the stages have finished the call that sent the
    // second end, so both ends' timing lines are out.
    for (const char* label : {"  CPUDBuff time = ", "   CPUDump time = ", "  CpuDown1 time = ", "    CpuH2D time = "}) {
        EXPECT_EQ(lines_with(result.out, label), 2) << label << "\n" << result.out;
    }
    std::ifstream dump(dir.path("dump.raw"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(dump)), {});
    // Five rows of 8 samples at 2 bytes make 80 bytes; a frame dumped again at the second end
    // would make the file longer.
    EXPECT_EQ(bytes.size(), 5u * 8 * 2);
}

TEST(PixworksEndToEnd, RefusedSetUpEndsTheRunWithTheKeyNamed) {
    // Each case changes a single setting of the example that runs through elsewhere, so the
    // refusal can only come from that setting.
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        const char* message;
    };
    // The upper limit of 5 is the shorter side of the 9 x 5 frame. 46341 is the smallest int whose
    // square no longer fits: 46341 * 46341 is 2147488281, above 2147483647, while 46340 squared
    // still fits. A check made on the square could miss it.
    const Case cases[] = {
        {"downsampling factor", "int factor = 2", "int factor = 0", "[down1.factor] is 0"},
        {"downsampling factor above the 9 x 5 frame", "int factor = 2", "int factor = 6",
         "cdown1: [down1.factor] is 6, it must lie in 1 to 5"},
        {"downsampling factor whose square overflows", "int factor = 2", "int factor = 46341",
         "cdown1: [down1.factor] is 46341, it must lie in 1 to 5"},
        {"buffer size", "int Size = 2", "int Size = 0", "[Buff.Size] is 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = configuration("pixworks_example.txt");
        // If the configuration no longer holds the text, find gives npos and replace throws
        // std::out_of_range, so a case can't pass by running the unchanged file.
        text.replace(text.find(c.from), c.from.size(), c.to);
        // A new directory for each case, so no output of the case before is left in it.
        RunDirectory dir("pixworks_refused");
        dir.write("chain.txt", text);
        RunResult result = dir.run("-c chain.txt -out out.rec");
        EXPECT_NE(result.status, 0);
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << result.out << result.err;
    }
}

// A key of another type than the step reads is refused at set-up like a
// required one, whichever step reads it; only the item files' names stay
// silent (a "save"."name" that is no string records nothing).
TEST(PixworksEndToEnd, KeysOfAnotherTypeAreRefusedWithTheTypeFound) {
    // `members` goes in behind the source's settings, and the step follows tsource directly, so
    // each case needs only its own group.
    struct Case {
        const char* name;
        const char* step;  // behind tsource
        std::string members;
        const char* message;  // nullptr: the run goes on and ends with 0
    };
    const std::string corners = "  int cpu_base = 0\n";
    // Several values would be fine but for their type: a factor of 4 lies within 1 to 5 for these
    // 9 x 5 frames, yet it is refused as a float. Two of the groups are themselves given as an
    // int, and then the message names the group and not a key in it.
    const Case cases[] = {
        {"float downsampling factor", "cdown1", "  struct down1 { float factor = 4 }\n",
         "cdown1: [down1.factor] is of type float, it must be of type int"},
        {"downsampling group of another type", "cdown1", "  int down1 = 4\n",
         "cdown1: [down1] is of type int, it must be of type struct"},
        {"string sender port", "sender", "  struct sender { string port = \"4008\" }\n",
         "sender: [sender.port] is of type string, it must be of type int"},
        {"int sender host", "sender", "  struct sender { int host = 127 }\n",
         "sender: [sender.host] is of type int, it must be of type string"},
        {"float corner threshold", "ccorner5",
         corners + "  struct corner { float threshold = 16 }\n",
         "ccorner5: [corner.threshold] is of type float, it must be of type int"},
        {"int motion-line scale", "c2rege", "  struct corner { int scale = 2 }\n",
         "c2rege: [corner.scale] is of type int, it must be of type float"},
        {"float neighbour window", "cneig", "  struct cneig { float hist = 5 }\n",
         "cneig: [cneig.hist] is of type float, it must be of type int"},
        {"string combine factor", "c2ima", "  struct combine { string factor = \"3\" }\n",
         "c2ima: [combine.factor] is of type string, it must be of type int"},
        {"string JPEG quality", "cjwrite",
         "  struct cjwrite { string name = \"o0000.ppm\" string quality = \"90\" }\n",
         "Cjwrite: [cjwrite.quality] is of type string, it must be of type int"},
        {"buffer group of another type", "cbuff", "  int Buff = 2\n",
         "cbuff: [Buff] is of type int, it must be of type struct"},
        {"float edge-step debug switch", "ccanny5", "  struct canny5 { float debug = 1 }\n",
         "[canny5.debug] is of type float, it must be of type int"},
        {"int record file name, kept silent", "filesaver", "  struct save { int name = 7 }\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirectory dir("pixworks_mistyped");
        // Three source frames of 9 x 5, the number that the silent case below has to find in its
        // recording.
        dir.write("chain.txt", runner_harness::stage_block(
                                   {"libteststeps.so", "libpixworks.so"}, {"tsource", c.step},
                                   runner_harness::source_settings(3, 9, 5) + c.members));
        RunResult result = dir.run("-c chain.txt -out out.rec");
        // The mistyped file name counts as no name, so the run has to succeed and all three frames
        // still reach the -out file. The checks for a refusal are skipped for this case.
        if (c.message == nullptr) {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_EQ(of_type(dir.records("out.rec"), 1002).size(), 3u);
            continue;
        }
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
            << result.out << result.err;
    }
}
