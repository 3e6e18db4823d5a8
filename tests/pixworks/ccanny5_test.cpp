// ccanny5 through the loaded library: frames of a textured plane that moves
// sideways or rolls, rendered by the synthetic scene.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixworks/edge_step_items.h"

using namespace edge_items;

namespace {

// Drives the ccanny5 step with headers and 16-bit frames, then checks what it passes on, prints
// and throws. A test makes a StepUnderTest, puts a header, and feeds frames by index from a
// rendered sequence; the data items collected in step.out are then held against the known motion
// in toPrevious. The header has to come first, because a new one restarts both the frame
// comparison and the angle sum. A frame that is accepted is exchanged for the step's former array,
// which some tests read back through the handle they put in.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A debug of -1 stands for a header with no canny5 block and a null format for one with no
// dataFormat, as the HeaderSettings cases use them.
psv header(int debug = -1, const char* format = "CPU::u_1x16", bool video = false) {
    return edgeHeader(kWidth, kHeight, debug, format, video);
}

const edge_scenes::EdgeSequence& shifted() { return planeSequence(kWidth, kHeight, false); }
const edge_scenes::EdgeSequence& rolled() { return planeSequence(kWidth, kHeight, true); }

}  // namespace

TEST(Ccanny5, ComparesConsecutiveFramesOfAShiftedPlane) {
    // Seeded before any frame goes in, so that random draws made through std::rand repeat from run
    // to run.
    std::srand(11);
    StepUnderTest step(pixworks(), "ccanny5");
    EXPECT_STREQ(step.step->className(), "CpuCanny6");
    const std::string out = stdout_of([&] {
        psv h = header();
        step.put(h);
        TestFrame first(fmt::u_1x16, kWidth, kHeight);
        fillFrame(first, shifted().frames[0]);
        step.putCopy(first.item());
        // The item's handle now holds the step's former array: a zero frame.
        ASSERT_EQ(first.pixels().dx, kWidth);
        ASSERT_EQ(first.pixels().dy, kHeight);
        EXPECT_EQ(first.at<uint16_t>(7, 9), 0);
        // Frame 0 went in by hand above so that its handle could be read back; these two bring the
        // data items to three.
        feed(step, shifted(), {1, 2});
    });
    // A position of 0 means the output starts with these lines, printed before any per-frame text.
    // For width 320, log2 is about 8.32, and adding 0.5 and truncating gives 8.
    EXPECT_EQ(out.find("              0 RLEV\n              8 int(log2(W)+0.5)\n"), 0u) << out;
    const auto data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 3u);
    ASSERT_EQ(step.out.count(CT_HEADER), 1);
    EXPECT_FALSE(data[0]->item.isFound("transform"));
    EXPECT_FALSE(data[0]->item.isFound("factor"));
    EXPECT_FALSE(data[0]->item.isFound("angle"));
    EXPECT_TRUE(changedPixels(*data[0], shifted().frames[0]).empty());
    int unic = 0;
    for (size_t p = out.find("unic: "); p != std::string::npos; p = out.find("unic: ", p + 1))
        ++unic;
    // Three frames give two counts, because the first one has no predecessor to be matched with.
    EXPECT_EQ(unic, 2);
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const PassedItem& passed = *data[k];
        EXPECT_EQ(passed.item["handle"].rInt(), int(passed.handle));
        expectNear(transformOf(passed), shifted().toPrevious[k]);
        EXPECT_GT(passed.item["factor"].rFloat(), 0.3f);
        EXPECT_LE(passed.item["factor"].rFloat(), 1.0f);
        EXPECT_NEAR(passed.item["angle"].rFloat(), 0.0f, 0.005f);
        // debug 0: only the text line is drawn, in rows 10 to 25 from column 0.
        const auto changed = changedPixels(passed, shifted().frames[k]);
        EXPECT_FALSE(changed.empty());
        for (auto [x, y] : changed) {
            // 15 * 8 is 120, so changes may lie in columns 0 to 119 only. One changed pixel
            // elsewhere would mean that a panel or line was drawn without debug.
            EXPECT_TRUE(y >= 10 && y <= 25 && x < 15 * 8) << x << "," << y;
        }
    }
}

// The five data items are frames 0, 1, 2 after the first header and 1, 2 after the second. Item 3
// is therefore a first frame again and has no angle, and item 4 must hold a2 alone; a sum carried
// over the header would still contain the earlier a1 + a2.
TEST(Ccanny5, AngleIsTheRunningSumAndRestartsAtAHeader) {
    std::srand(12);
    StepUnderTest step(pixworks(), "ccanny5");
    stdout_of([&] {
        psv h = header();
        step.put(h);
        feed(step, rolled(), {0, 1, 2});
        psv again = header();
        step.put(again);
        feed(step, rolled(), {1, 2});
    });
    const auto data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 5u);
    // For a rotation with uniform scale s the matrix has s*cos on the diagonal and s*sin and
    // -s*sin off it. The quotient is then 2s*sin over 2s*cos, so the scale cancels and atan gives
    // the angle in radians.
    auto rotation = [](const scene::Homography& t) {
        return std::atan((t.h[1][0] - t.h[0][1]) / (t.h[0][0] + t.h[1][1]));
    };
    const double a1 = rotation(rolled().toPrevious[1]), a2 = rotation(rolled().toPrevious[2]);
    // Checks the rendered scene itself: two degrees are about 0.0349 rad, far above the 0.004
    // tolerance below, so an angle stuck at 0 could not pass.
    EXPECT_NEAR(std::fabs(a1), 2.0 * 3.141592653589793 / 180.0, 1e-3);
    expectNear(transformOf(*data[1]), rolled().toPrevious[1]);
    expectNear(transformOf(*data[2]), rolled().toPrevious[2]);
    EXPECT_NEAR(data[1]->item["angle"].rFloat(), a1, 0.004);
    // The tolerance is twice that of a single frame because the errors of two estimates add up.
    EXPECT_NEAR(data[2]->item["angle"].rFloat(), a1 + a2, 0.008);
    EXPECT_FALSE(data[3]->item.isFound("angle"));
    EXPECT_NEAR(data[4]->item["angle"].rFloat(), a2, 0.004);
}

// Each case puts one header and two frames. A header with an unknown or absent dataFormat goes out
// as CT_NOFORMAT in place of CT_HEADER, yet the frames after it are still compared and get a
// transform.
TEST(Ccanny5, HeaderSettings) {
    struct Case {
        const char* name;
        psv header;
        int headers1004;
        bool panels;
    };
    Case cases[] = {
        {"no canny5 block", header(), 0, false},
        {"canny5 without debug",
         [] {
             psv h = header();
             set_group_int(h, "canny5", "other", 1);
             return h;
         }(),
         0, false},
        {"debug 0", header(0), 0, false},
        {"debug 1", header(1), 0, true},
        {"unknown dataFormat", header(-1, "CPU::x_9x9"), 1, false},
        {"no dataFormat", header(-1, nullptr), 1, false},
        {"another 16-bit format", header(-1, "CPU::u_1x16n"), 0, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::srand(13);
        StepUnderTest step(pixworks(), "ccanny5");
        stdout_of([&] {
            step.put(c.header);
            feed(step, shifted(), {0, 1});
        });
        EXPECT_EQ(step.out.count(CT_NOFORMAT), c.headers1004);
        // The two kinds exclude each other: with headers1004 at 1 this expects 0 ordinary headers,
        // with 0 it expects 1.
        EXPECT_EQ(step.out.count(CT_HEADER), 1 - c.headers1004);
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u);
        expectNear(transformOf(*data[1]), shifted().toPrevious[1]);
        // Only frame 1 is searched, as it is the first with a predecessor and so the first that
        // can show a comparison.
        bool outsideText = false;
        for (auto [x, y] : changedPixels(*data[1], shifted().frames[1])) {
            outsideText = outsideText || !(y >= 10 && y <= 25 && x < 15 * 8);
        }
        EXPECT_EQ(outsideText, c.panels);
        if (c.panels) {
            // Cross-hairs through the panel centres, and the current level-2 image in panel (0, 0).
            EXPECT_EQ(sample_at<uint16_t>(data[1]->pixels, kWidth / 8, 40), 0xFFFF);
            // Panels are 80 by 60 here. The second row of panels covers rows 60 to 119 with its
            // centre at 90, and the line is sampled one row below that, at 30 + 60 + 1 = 91.
            EXPECT_EQ(sample_at<uint16_t>(data[1]->pixels, 70, kHeight / 8 + kHeight / 4 + 1),
                      0xFFFF);
            // Column 30, row 50 lies below the text and off the lines at column 40 and near row
            // 30, so it shows image content: a grey level of 0 to 255 on top of 0x8000.
            const uint16_t panel = sample_at<uint16_t>(data[1]->pixels, 30, 50);
            EXPECT_GE(panel, 0x8000);
            EXPECT_LE(panel, 0x80FF);
        }
    }
}

TEST(Ccanny5, VideoFormatReadsOnlyTheLowByte) {
    std::vector<std::vector<float>> transforms;
    std::vector<float> factors;
    // The cast gives both list entries one function pointer type, without which the loop variable
    // could not be deduced. The null entry is the plain run, the other fills the high bytes with
    // scrambled values.
    for (auto high : {static_cast<uint8_t (*)(int, int)>(nullptr), &scrambledHigh}) {
        std::srand(14);
        StepUnderTest step(pixworks(), "ccanny5");
        stdout_of([&] {
            psv h = header(-1, "CPU::u_1x16", true);
            step.put(h);
            feed(step, shifted(), {0, 1}, high);
        });
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u);
        transforms.push_back(transformOf(*data[1]));
        factors.push_back(data[1]->item["factor"].rFloat());
    }
    // Exact equality is meant: both runs start from seed 14, so the high bytes are the only
    // difference. The check against the scene below keeps two equally wrong results from passing.
    EXPECT_EQ(transforms[0], transforms[1]);
    EXPECT_EQ(factors[0], factors[1]);
    expectNear(transforms[0], shifted().toPrevious[1]);
}

// The step throws when it declares an output the item already holds. By then it may have drawn
// into the frame, but it must not have replaced the frame it compares with.
TEST(Ccanny5, AnItemHoldingAnOutputFailsAndTheKeptRecordsStay) {
    for (const char* member : {"factor", "transform", "angle"}) {
        SCOPED_TRACE(member);
        std::srand(15);
        StepUnderTest step(pixworks(), "ccanny5");
        std::string thrown;
        TestFrame next(fmt::u_1x16, kWidth, kHeight);
        stdout_of([&] {
            psv h = header();
            step.put(h);
            feed(step, shifted(), {0});
            TestFrame frame(fmt::u_1x16, kWidth, kHeight);
            fillFrame(frame, shifted().frames[2]);
            psv item = frame.item();
            item.declare(member, 1.0f, true);
            thrown = thrown_by([&] { step.put(item); });
            fillFrame(next, shifted().frames[1]);
            // The exchange hands the array of the failed frame 2 back through this item, which is
            // why next is declared outside the lambda and inspected after it.
            step.putCopy(next.item());
        });
        EXPECT_EQ(thrown, std::string("[") + member + "] already found");
        // The failed frame comes back upstream with the next exchange: "factor"
        // fails before the text is drawn, "transform" and "angle" after it.
        PassedItem failed;
        // Only the pixels are filled in, which is what changedPixels needs here to tell a drawn
        // frame from an untouched one.
        failed.pixels = next.pixels();
        const bool drawn = !changedPixels(failed, shifted().frames[2]).empty();
        EXPECT_EQ(drawn, std::string(member) != "factor");
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u);
        // Compared with frame 0, not with the frame that failed.
        expectNear(transformOf(*data[1]), shifted().toPrevious[1]);
        EXPECT_NEAR(data[1]->item["angle"].rFloat(), 0.0f, 0.005f);
    }
}

TEST(Ccanny5, RefusesBadSizesAndMisShapedFrames) {
    for (auto size : {std::pair<int, int>{0, 240}, std::pair<int, int>{320, 0}}) {
        StepUnderTest step(pixworks(), "ccanny5");
        psv h = make_header(size.first, size.second, "CPU::u_1x16");
        const std::string thrown = thrown_by([&] { step.put(h); });
        EXPECT_NE(thrown.find(size.first == 0 ? "[dataX]" : "[dataY]"), std::string::npos)
            << thrown;
        EXPECT_EQ(step.out.passed.size(), 0u);
    }
    struct Case {
        const char* name;
        eMode mode;
        int width, height;
    } cases[] = {{"RGB", fmt::u_1x8, kWidth, kHeight},
                 {"float", fmt::f_1x32, kWidth, kHeight},
                 {"half", fmt::f_1x16, kWidth, kHeight},
                 {"narrower", fmt::u_1x16, kWidth - 1, kHeight},
                 {"shorter", fmt::u_1x16, kWidth, kHeight - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "ccanny5");
        stdout_of([&] {
            psv h = header();
            step.put(h);
            TestFrame bad(c.mode, c.width, c.height);
            // Any text will do, since the cases fail for different reasons. The width check after
            // it shows that the handle still refers to the caller's array: in the narrower case it
            // must stay 319.
            EXPECT_NE(thrown_by([&] { step.putCopy(bad.item()); }), "");
            EXPECT_EQ(bad.pixels().dx,
                      c.mode == fmt::u_1x8 ? 3 * c.width : c.width);  // not exchanged
            feed(step, shifted(), {0, 1});
        });
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u);
        // Frame 0 counts as a first frame, so the refused one was not kept as its predecessor.
        EXPECT_FALSE(data[0]->item.isFound("transform"));
        expectNear(transformOf(*data[1]), shifted().toPrevious[1]);
    }
}

// The two printed numbers do not follow from each other: 511 and 512 both round to 9, but the
// level steps from 0 to 1 between them. It is 2 at 1024, and at 8192, three doublings later, it is
// 4 and not 5.
TEST(Ccanny5, ComparisonLevelFollowsTheWidth) {
    struct Case {
        int width;
        const char* lines;
    } cases[] = {{200, "              0 RLEV\n              8 int(log2(W)+0.5)\n"},
                 {511, "              0 RLEV\n              9 int(log2(W)+0.5)\n"},
                 {512, "              1 RLEV\n              9 int(log2(W)+0.5)\n"},
                 {640, "              1 RLEV\n              9 int(log2(W)+0.5)\n"},
                 {1024, "              2 RLEV\n             10 int(log2(W)+0.5)\n"},
                 {8192, "              4 RLEV\n             13 int(log2(W)+0.5)\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        StepUnderTest step(pixworks(), "ccanny5");
        psv h = make_header(c.width, 2, "CPU::u_1x16");
        EXPECT_EQ(stdout_of([&] { step.put(h); }), c.lines);
    }
}

// Such sizes may be refused or accepted, but each of the three frames has to end as a thrown text
// or as a data item, never as both or neither. Items that pass keep their full size.
TEST(Ccanny5, TinyFramesFailAsTextsOrPassWhole) {
    const std::pair<int, int> sizes[] = {{1, 1},   {8, 8},   {1024, 1}, {1024, 5},
                                         {3, 200}, {300, 3}, {31, 27}};
    for (auto [width, height] : sizes) {
        for (int debug : {0, 1}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " debug " +
                         std::to_string(debug));
            StepUnderTest step(pixworks(), "ccanny5");
            int failures = 0;
            stdout_of([&] {
                psv h = make_header(width, height, "CPU::u_1x16");
                set_group_int(h, "canny5", "debug", debug);
                step.put(h);
                for (int k = 0; k < 3; ++k) {
                    TestFrame frame(fmt::u_1x16, width, height);
                    // The pattern wraps at 256 grey levels, and k raises each sample by one level
                    // per frame, so consecutive frames differ without any real motion.
                    frame.fill<uint16_t>([k](int x, int y) {
                        return uint16_t(0x8000 + ((x * 7 + y * 3 + k) & 0xFF));
                    });
                    if (!thrown_by([&] { step.putCopy(frame.item()); }).empty()) ++failures;
                }
            });
            EXPECT_EQ(step.out.count(CT_DATA) + failures, 3);
            for (const PassedItem* passed : step.out.ofType(CT_DATA)) {
                EXPECT_EQ(passed->pixels.dx, width);
                EXPECT_EQ(passed->pixels.dy, height);
            }
        }
    }
}
