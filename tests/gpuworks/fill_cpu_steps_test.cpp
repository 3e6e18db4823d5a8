// cfillws, cfillk and cpaint through the loaded gpuworks library, beside
// their plain references (fill_references.h): the same bytes and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "fill_references.h"
#include "fill_test_frames.h"
#include "fill_test_support.h"

using fill_reference::YuyvFrame;
using fill_tests::run_frame;
using fill_tests::run_frames;
using fill_tests::set_key;
using fill_tests::thrown_text;
using fill_tests::yuyv_header;

namespace {

const std::string kGpuworks = GPUWORKS_LIBRARY;

// The three settings go under the fillg key, on top of the plain stream header. In the tables
// below mode 0 selects Sobel, and ww is passed through unchecked so that 0 and negative values
// reach the step.
psv region_header(int width, int height, int lp0, int mode, int ww) {
    psv header = yuyv_header(width, height);
    set_key(header, "fillg", "lp0", lp0);
    set_key(header, "fillg", "mode", mode);
    set_key(header, "fillg", "ww", ww);
    return header;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// gtest builds a new fixture for each test, so each one constructs its own StepLibrary, and
// harness_pool() runs after that but before the test body.
class CpuFillSteps : public ::testing::Test {
protected:
    void SetUp() override { harness_pool(); }
    StepLibrary library{kGpuworks};
};

}  // namespace

TEST_F(CpuFillSteps, ExportsTypesAndClassNames) {
    const struct {
        const char* step;
        const char* className;
    } steps[] = {{"cfillws", "CpuFillRS"}, {"cfillk", "CpuKMeans"}, {"cpaint", "CpuCPaint"}};
    // The types are checked twice, once as the library reports them by step name and once on the
    // created object, so the two cannot drift apart unnoticed.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(library.typeIn(s.step), "ANY::ANY");
        EXPECT_EQ(library.typeOut(s.step), "ANY::ANY");
        StepUnderTest step(library, s.step);
        EXPECT_STREQ(step.step->className(), s.className);
        EXPECT_EQ(step.step->typeIn, "ANY::ANY");
    }
}

TEST_F(CpuFillSteps, CfillwsGivesItsReferencesBoundaryImage) {
    const struct {
        const char* name;
        YuyvFrame frame;
        int lp0, mode, ww;
    } cases[] = {
        {"scene, defaults", fill_frames::scene_frame(160, 120), 1, 1, 1},
        {"scene, disc of 3, no low pass", fill_frames::scene_frame(160, 120), 0, 1, 3},
        {"scene, Sobel", fill_frames::scene_frame(160, 120), 1, 0, 1},
        {"blocks of odd width, two low passes", fill_frames::block_frame(75, 41, 6), 2, 1, 2},
        {"scene, ww 0", fill_frames::scene_frame(64, 48), 1, 1, 0},
        {"scene, ww -1", fill_frames::scene_frame(64, 48), 1, 1, -1},
        {"one row", fill_frames::scene_frame(40, 1), 0, 1, 1},
    };
    // The same lp0, mode and ww go to the step through the header and to the reference as
    // arguments; no pixel may differ, the frame's outer rows and columns included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const YuyvFrame got =
            run_frame(library, "cfillws",
                      region_header(c.frame.width, c.frame.height, c.lp0, c.mode, c.ww), c.frame);
        const YuyvFrame want = fill_reference::cfillws_frame(c.frame, c.lp0, c.mode, c.ww);
        EXPECT_EQ(fill_tests::differing_pixels(got, want), 0);
    }
}

// Expected pixels are worked out by hand here instead of coming from the reference, so an error
// shared by the step and its reference would still show.
TEST_F(CpuFillSteps, CfillwsEdgeCases) {
    {
        SCOPED_TRACE(
            "a constant frame without low pass: interior 0, the outermost rows and columns kept");
        const YuyvFrame flat = fill_frames::flat_frame(9, 7, 77, 60, 200);
        const YuyvFrame got = run_frame(library, "cfillws", region_header(9, 7, 0, 1, 1), flat);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                // In a 9 x 7 frame the last column is 8 and the last row 6; these outer pixels
                // keep luma 77 while the flat interior has no border and becomes 0.
                const bool outer = x == 0 || y == 0 || x == 8 || y == 6;
                EXPECT_EQ(got.luma(x, y), outer ? 77 : 0) << x << ", " << y;
                EXPECT_EQ(got.chroma(x, y), flat.chroma(x, y));
            }
    }
    // Up to k = dataX - 3: at dataX - 2 the step's right side is only the
    // last column, which filters' Sobel copies instead of differentiating,
    // so row 1 there descends into row 0 instead.
    for (int k : {2, 3, 5, 9}) {
        SCOPED_TRACE("Sobel, a luma step at column " + std::to_string(k));
        const YuyvFrame step = fill_frames::step_frame(12, 8, k, 50, 200);
        const YuyvFrame got = run_frame(library, "cfillws", region_header(12, 8, 0, 0, 1), step);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool outer = x == 0 || y == 0 || x == 11 || y == 7;
                // The border is one pixel wide and sits just before the step: for k = 5, column 4
                // is 255 and column 5 is 0.
                const int want = outer ? step.luma(x, y) : x == k - 1 ? 255 : 0;
                EXPECT_EQ(got.luma(x, y), want) << x << ", " << y;
            }
    }
    for (int ww : {0, -1}) {
        SCOPED_TRACE("ww " + std::to_string(ww) +
                     ": nothing flattened, borders where the low-passed luma changes");
        const YuyvFrame step = fill_frames::step_frame(12, 8, 5, 50, 200);
        const YuyvFrame got = run_frame(library, "cfillws", region_header(12, 8, 0, 1, ww), step);
        // Only the interior is compared in full; the two checks after the loop sample the left and
        // right columns, which keep the input's 50 and 200.
        for (int y = 1; y < 7; ++y)
            for (int x = 1; x < 11; ++x)
                EXPECT_EQ(got.luma(x, y), x == 4 ? 255 : 0) << x << ", " << y;
        EXPECT_EQ(got.luma(0, 3), 50);
        EXPECT_EQ(got.luma(11, 3), 200);
    }
}

TEST_F(CpuFillSteps, CfillkGivesItsReferencesClassesAndLines) {
    const struct {
        const char* name;
        YuyvFrame frame;
        int lp0;
    } cases[] = {
        {"scene", fill_frames::scene_frame(96, 72), 1},
        {"scene without low pass", fill_frames::scene_frame(96, 72), 0},
        {"blocks of odd width", fill_frames::block_frame(45, 33, 5), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psv header = yuyv_header(c.frame.width, c.frame.height);
        set_key(header, "fillg", "lp0", c.lp0);
        const fill_tests::StepRun run = run_frames(library, "cfillk", header, {c.frame});
        ASSERT_EQ(run.frames.size(), 1u);
        std::string lines;
        const YuyvFrame want = fill_reference::cfillk_frame(c.frame, c.lp0, &lines);
        EXPECT_EQ(fill_tests::differing_pixels(run.frames[0], want), 0);
        // Only the beginning of the output is compared, over the length of the reference's lines,
        // so whatever the step prints after them does not matter.
        EXPECT_EQ(run.out.substr(0, lines.size()), lines);
        std::set<int> lumas;
        for (int y = 0; y < c.frame.height; ++y)
            for (int x = 0; x < c.frame.width; ++x) lumas.insert(run.frames[0].luma(x, y));
        // Each pixel takes its luma from one of 128 centres, so more distinct values than that
        // would mean pixels left unclassified.
        EXPECT_LE(lumas.size(), 128u);
    }
}

TEST_F(CpuFillSteps, CfillkPrintsTwentyIterationsAndEmptyCentresAsZero) {
    // A flat frame: every pixel goes to one centre; the other 127 are empty.
    const YuyvFrame flat = fill_frames::flat_frame(10, 6, 100, 128, 128);
    const fill_tests::StepRun run = run_frames(library, "cfillk", yuyv_header(10, 6), {flat});
    // The fixed width of 15 keeps the numbers apart: the line for 0 has 14 spaces before the
    // digit, so it cannot match inside the line for 10.
    for (int r = 0; r < 20; ++r) {
        char line[32];
        std::snprintf(line, sizeof line, "%15d k\n", r);
        EXPECT_EQ(count_of(run.out, line), 1) << line;
    }
    // Iteration 0: the luma of the low-passed frame (below 100 near the
    // edges) lands on centres near 100; most centres print "       0".
    EXPECT_GE(count_of(run.out, "       0"), 20 * 120);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(run.frames[0].chroma(x, y), flat.chroma(x, y));
}

namespace {

// Builds a data item for the frame behind handle, with a "vert" array of `first` values per point:
// six floats make two points of three. Type and `first` can be varied to make arrays that cpaint
// does not take as points.
psv with_corners(uint32_t handle, const std::vector<float>& points, eType type = Float,
                 int first = 3) {
    psv item = make_data(handle);
    const int count = first > 0 ? int(points.size()) / first : 0;
    cArray vert(type, first, count, 1);
    // The values are copied only for Float; with another type the array has the right shape, but
    // this helper writes no contents.
    if (type == Float) std::copy(points.begin(), points.end(), reinterpret_cast<float*>(vert.data));
    item.declare("vert", vert, true);
    return item;
}

}  // namespace

// Each case checks three results at once: the printed counts, the chroma cleared under white
// points, and that the item and all lumas stay as they were.
TEST_F(CpuFillSteps, CpaintCountsPointsByTheLumaUnderThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // A builder and not a finished item, because the frame handle exists only once the loop
        // below has made that case's frame.
        std::function<psv(uint32_t)> item;
        std::string lines;
        std::vector<int> cleared;  // pixels whose chroma becomes 0
    };
    // Lumas: (10, 3) white, (2, 1) white, (4, 4) black, (6, 2) 254, (7, 2) 1.
    const Case cases[] = {
        {"no point",
         [](uint32_t h) { return with_corners(h, {}); },
         "              0 size\n              0 cntB\n              0 cntW\n              0 cntU\n",
         {}},
        {"two points on one white pixel",
         [](uint32_t h) {
             // Both points truncate to pixel (2, 1), so cntW is 2 while a single pixel is cleared.
             // Cleared pixels are listed as x + y * 12, here 14.
             return with_corners(h, {2.5f, 1.2f, 0, 2.0f, 1.9f, 0});
         },
         "              2 size\n              0 cntB\n              2 cntW\n              0 cntU\n",
         {2 + 1 * 12}},
        {"(10.9, 3.2) reads pixel (10, 3)",
         [](uint32_t h) {
             // Coordinates are truncated, not rounded; rounding would read column 11 here, which
             // is not white.
             return with_corners(h, {10.9f, 3.2f, 0});
         },
         "              1 size\n              0 cntB\n              1 cntW\n              0 cntU\n",
         {10 + 3 * 12}},
        {"254 and 1 count as other, 0 as black",
         [](uint32_t h) {
             // Only exactly 255 is white and exactly 0 black, and neither black nor other pixels
             // lose their chroma.
             return with_corners(h, {6, 2, 0, 7, 2, 0, 4, 4, 0});
         },
         "              3 size\n              1 cntB\n              0 cntW\n              2 cntU\n",
         {}},
        {"points outside or not finite are skipped",
         [nan](uint32_t h) {
             // -0.5 must be rejected before truncation, which would turn it into column 0; 12 and
             // 6 are one past the last column and row. All six points count in size, and the valid
             // last one shows that the walk continues after skipped points.
             return with_corners(
                 h, {-0.5f, 1, 0, 12, 1, 0, 3, 6, 0, nan, 1, 0, 1, -1e30f, 0, 4, 4, 0});
         },
         "              6 size\n              1 cntB\n              0 cntW\n              0 cntU\n",
         {}},
        {"no vert",
         [](uint32_t h) { return make_data(h); },
         "              0 cntB\n              0 cntW\n              0 cntU\n",
         {}},
        {"vert of ints",
         [](uint32_t h) {
             // An array of the wrong type is treated like a missing one: the size line is absent
             // and the three counts still print as 0.
             return with_corners(h, {2, 1, 0}, Int);
         },
         "              0 cntB\n              0 cntW\n              0 cntU\n",
         {}},
        {"vert of pairs",
         [](uint32_t h) {
             // Read as pairs, these would be the white pixels (2, 1) and (10, 3); zero counts show
             // that two values per point are not accepted.
             return with_corners(h, {2, 1, 10, 3}, Float, 2);
         },
         "              0 cntB\n              0 cntW\n              0 cntU\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        YuyvFrame frame = fill_frames::flat_frame(12, 6, 90, 70, 180);
        frame.luma(10, 3) = 255;
        frame.luma(2, 1) = 255;
        frame.luma(4, 4) = 0;
        frame.luma(6, 2) = 254;
        frame.luma(7, 2) = 1;
        StepUnderTest step(library, "cpaint");
        TestFrame pixels(fmt::u_1x16, 12, 6);
        fill_tests::copy_into(frame, pixels);
        // Capturing starts before the header is put, so the exact comparison below would also
        // catch text printed during set-up.
        testing::internal::CaptureStdout();
        step.putCopy(yuyv_header(12, 6));
        psv item = c.item(pixels.handle());
        const void* passed = nullptr;
        // Keeps the address of the item received downstream; comparing it with the item put in
        // tells passing on from copying, which equal contents could not.
        step.out.onItem = [&](psv& p) { passed = &p.rNs(); };
        step.put(item);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.lines);
        EXPECT_EQ(passed, &item.rNs()) << "the item itself is passed on";
        const YuyvFrame after = fill_tests::frame_from(pixels.pixels());
        // 72 is 12 x 6; p % 12 and p / 12 turn the index back into column and row.
        for (int p = 0; p < 72; ++p) {
            const bool cleared =
                std::find(c.cleared.begin(), c.cleared.end(), p) != c.cleared.end();
            EXPECT_EQ(after.chroma(p % 12, p / 12), cleared ? 0 : frame.chroma(p % 12, p / 12))
                << p;
            EXPECT_EQ(after.luma(p % 12, p / 12), frame.luma(p % 12, p / 12)) << p;
        }
    }
}

TEST_F(CpuFillSteps, SetUpFailuresAndItemsWithoutAFrame) {
    for (const char* name : {"cfillws", "cfillk", "cpaint"}) {
        SCOPED_TRACE(name);
        StepUnderTest step(library, name);
        // A stream header with dataY but no dataX, so set-up has to fail on the missing key.
        psv noX = make_item(CT_HEADER);
        noX.declare("dataY", 4, true);
        EXPECT_EQ(thrown_text([&] { step.put(noX); }), "[dataX] not found");
        EXPECT_EQ(step.out.passed.size(), 0u) << "the header is not passed on";
        TestFrame frame(fmt::u_1x16, 6, 4);
        // The failed header must leave the step not set up, so a frame sent now is refused with
        // the step's own name in the message.
        EXPECT_EQ(thrown_text([&] { step.putCopy(frame.item()); }),
                  std::string(name) + ": data item before any stream header set the step up");
        step.putCopy(yuyv_header(6, 4));
        psv record = make_item(CT_DATA);
        record.declare("nsdata", 1, true);
        step.put(record);
        ASSERT_EQ(step.out.count(CT_DATA), 1) << "an item without a frame passes unchanged";
        EXPECT_EQ(step.out.ofType(CT_DATA)[0]->item["nsdata"].rInt(), 1);
        // The frame is 5 x 4 against a header of 6 x 4. The text must begin with the step's name,
        // and the count staying at 1 shows that the refused frame went no further.
        TestFrame wrong(fmt::u_1x16, 5, 4);
        const std::string text = thrown_text([&] { step.putCopy(wrong.item()); });
        EXPECT_EQ(text.rfind(std::string(name) + ": ", 0), 0u) << text;
        EXPECT_EQ(step.out.count(CT_DATA), 1);
    }
}
