// ccanny5old through the loaded library: frames of a textured plane that
// moves sideways or rolls, rendered by the synthetic scene.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixworks/edge_step_items.h"

using namespace edge_items;

namespace {

// Checks the ccanny5old step at 640 by 480: the transform it adds from the second frame on, its
// silence on stdout, and its debug view. PlaneStream supplies both the headers and the rendered
// sequences, and the data items in step.out are compared with the motion the scene was rendered
// with. As with its sibling, a header has to precede the frames and drops the kept one. No test
// here seeds std::rand, although one of them expects two runs to agree exactly.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

const PlaneStream plane{kWidth, kHeight};

}  // namespace

TEST(Ccanny5old, ComparesConsecutiveFramesSilently) {
    struct Case {
        const char* name;
        // A reference, so the table does not copy the rendered frames; the sequences have to
        // outlive it.
        const edge_scenes::EdgeSequence& s;
    } cases[] = {{"shifted", plane.shifted()}, {"rolled", plane.rolled()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "ccanny5old");
        EXPECT_STREQ(step.step->className(), "CpuCanny5");
        const std::string out = stdout_of([&] {
            psv h = plane.header();
            step.put(h);
            feed(step, c.s, {0, 1, 2});
            psv again = plane.header();
            step.put(again);
            // Frame 1 would have a predecessor if the records survived the header; its missing
            // transform is checked as data[3].
            feed(step, c.s, {1});
        });
        // Covers both headers and all four frames, whereas ccanny5 prints its level lines at each
        // header.
        EXPECT_EQ(out, "");
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 4u);
        EXPECT_FALSE(data[0]->item.isFound("transform"));
        EXPECT_FALSE(data[3]->item.isFound("transform"));  // a header drops the kept record
        // Stops at 2 because data[3] is frame 1 again and would not match c.s.frames[3].
        for (int k = 0; k <= 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(data[k]->item["handle"].rInt(), int(data[k]->handle));
            EXPECT_TRUE(changedPixels(*data[k], c.s.frames[k]).empty());  // debug 0
            if (k > 0) expectNear(transformOf(*data[k]), c.s.toPrevious[k], 2.0);
        }
    }
}

TEST(Ccanny5old, DebugViewPanelsTextAndLines) {
    StepUnderTest step(pixworks(), "ccanny5old");
    stdout_of([&] {
        psv h = plane.header(1);
        step.put(h);
        feed(step, plane.shifted(), {0, 1});
    });
    const auto data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 2u);
    // Even with debug on, the first frame stays untouched, as there is no comparison to show yet.
    EXPECT_TRUE(changedPixels(*data[0], plane.shifted().frames[0]).empty());
    const PassedItem& passed = *data[1];
    expectNear(transformOf(passed), plane.shifted().toPrevious[1], 2.0);
    // Cross-hairs through the quarter-size panels, the text, the centre lines.
    EXPECT_EQ(sample_at<uint16_t>(passed.pixels, kWidth / 8, 60), 0xFFFF);
    // Panels are 160 by 120 here, so this point avoids their centre lines at column 80 and row 60
    // and must show a grey level.
    const uint16_t panel = sample_at<uint16_t>(passed.pixels, 30, 50);
    EXPECT_GE(panel, 0x8000);
    EXPECT_LE(panel, 0x80FF);
    bool lit = false;
    // Row 18 crosses the text line; one lit pixel in the first 320 columns is enough, so the
    // wording is left open.
    for (int x = 0; x < 40 * 8; ++x) lit = lit || sample_at<uint16_t>(passed.pixels, x, 18) == 0x80FF;
    EXPECT_TRUE(lit);
    // No rotation: the fitted line is horizontal (0x80FF), the histogram one vertical (0xFFFF).
    // The fitted rotation is small but not 0: look within 2 rows.
    auto nearby = [&](int x, int y, int dx, int dy, uint16_t value) {
        // The direction (dx, dy) is chosen across the expected line, so d walks from two pixels on
        // one side to two on the other.
        bool found = false;
        for (int d = -2; d <= 2; ++d)
            found = found || sample_at<uint16_t>(passed.pixels, x + d * dx, y + d * dy) == value;
        return found;
    };
    // At 150 pixels from the centre, two rows of slack allow a tilt of about 0.013 rad, or three
    // quarters of a degree.
    EXPECT_TRUE(nearby(kWidth / 2 + 150, kHeight / 2, 0, 1, 0x80FF));
    EXPECT_TRUE(nearby(kWidth / 2, kHeight / 2 + 150, 1, 0, 0xFFFF));
}

TEST(Ccanny5old, AnItemHoldingTransformFailsAndTheKeptRecordStays) {
    StepUnderTest step(pixworks(), "ccanny5old");
    std::string thrown;
    stdout_of([&] {
        psv h = plane.header();
        step.put(h);
        thrown = refusedItemHolding(step, plane.shifted(), "transform");
    });
    EXPECT_EQ(thrown, "[transform] already found");
    const auto data = step.out.ofType(CT_DATA);
    // One item from before the refusal and one from after it; the refused item itself is not
    // passed on.
    ASSERT_EQ(data.size(), 2u);
    expectNear(transformOf(*data[1]), plane.shifted().toPrevious[1], 2.0);  // against frame 0
}

TEST(Ccanny5old, VideoFormatReadsOnlyTheLowByte) {
    std::vector<std::vector<float>> transforms;
    for (auto high : {static_cast<uint8_t (*)(int, int)>(nullptr), &scrambledHigh}) {
        StepUnderTest step(pixworks(), "ccanny5old");
        stdout_of([&] {
            psv h = plane.header(-1, true);
            step.put(h);
            feed(step, plane.shifted(), {0, 1}, high);
        });
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u);
        transforms.push_back(transformOf(*data[1]));
    }
    // The runs differ in the high bytes alone, so with the video header even the last bit of each
    // float has to agree.
    EXPECT_EQ(transforms[0], transforms[1]);
}

// Unlike ccanny5, this step has to accept every listed size: all three frames must come out, also
// with debug on. With little or nothing to match, the fit must still not yield infinity or NaN.
TEST(Ccanny5old, SmallAndFeaturelessFramesPassWithAFiniteTransform) {
    const std::pair<int, int> sizes[] = {{1, 1}, {8, 8}, {300, 1}, {1, 200}, {60, 40}, {200, 47}};
    for (auto [width, height] : sizes) {
        for (int debug : {0, 1}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " debug " +
                         std::to_string(debug));
            StepUnderTest step(pixworks(), "ccanny5old");
            stdout_of([&] {
                psv h = PlaneStream{width, height}.header(debug);
                step.put(h);
                // Each frame is one grey level brighter than the last, wrapping at 256, so the
                // input changes but holds no true shift.
                feedGenerated(step, width, height, 3, [](int k, int x, int y) {
                    return uint16_t(0x8000 + ((x * 7 + y * 3 + k) & 0xFF));
                });
            });
            const auto data = step.out.ofType(CT_DATA);
            ASSERT_EQ(data.size(), 3u);
            // Starts at 1 because the first item has no transform to read.
            for (int k = 1; k < 3; ++k)
                for (float v : transformOf(*data[k])) EXPECT_TRUE(std::isfinite(v));
        }
    }
}
