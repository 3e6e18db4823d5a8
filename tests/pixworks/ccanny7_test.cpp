// ccanny7 through the loaded library: frames of a textured plane that moves
// sideways or rolls, rendered by the synthetic scene.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixworks/edge_step_items.h"
#include "support/output_digest.h"

using namespace edge_items;

namespace {

// Tests the ccanny7 step, which compares each frame with its predecessor and also counts matches
// with a key frame. The two references live differently: a header drops the predecessor, while the
// key frame stays until the frame size changes. The counts are read from captured stdout by
// unicCounts, the transforms and pixels from the data items in step.out. The last tests digest
// whole output streams and compare them with recorded values, so they depend on the seeds, the
// frame order and the order in which the digest is fed.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

const PlaneStream plane{kWidth, kHeight};

// The " unic" lines of `out`, each as its count.
std::vector<int> unicCounts(const std::string& out) {
    std::vector<int> counts;
    // The newline in the search text ties the match to the end of a line; the search resumes one
    // character on, so a match is not found twice.
    for (size_t p = out.find(" unic\n"); p != std::string::npos; p = out.find(" unic\n", p + 1)) {
        const size_t lineStart = out.rfind('\n', p);
        // With no newline before the match the count sits on the first line, which starts at 0.
        const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        // The number is right-aligned in 15 columns, and std::stoi skips the blanks before it. A
        // wrong width is reported but does not stop the parsing.
        EXPECT_EQ(p - from, 15u) << out;
        counts.push_back(std::stoi(out.substr(from, p - from)));
    }
    return counts;
}

}  // namespace

TEST(Ccanny7, ComparesConsecutiveFramesAndCountsKeyFrameMatches) {
    struct Case {
        const char* name;
        const edge_scenes::EdgeSequence& s;
    } cases[] = {{"shifted", plane.shifted()}, {"rolled", plane.rolled()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::srand(21);
        StepUnderTest step(pixworks(), "ccanny7");
        EXPECT_STREQ(step.step->className(), "CpuCanny7");
        psv h = plane.header();
        stdout_of([&] { step.put(h); });
        // The first frame becomes the key frame and has nothing to be counted against, so it
        // prints nothing.
        EXPECT_EQ(stdout_of([&] { feed(step, c.s, {0}); }), "");
        const std::string out = stdout_of([&] { feed(step, c.s, {1, 2}); });
        const std::vector<int> counts = unicCounts(out);
        ASSERT_EQ(counts.size(), 2u) << out;
        // The threshold only rules out chance matches; the comparison with frame 2 below shows
        // that the count falls with the distance from the key frame.
        EXPECT_GT(counts[0], 20);
        EXPECT_GT(counts[0], counts[1]);  // frame 2 lies farther from the key frame
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 3u);
        EXPECT_FALSE(data[0]->item.isFound("transform"));
        for (int k = 0; k <= 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(data[k]->item["handle"].rInt(), int(data[k]->handle));
            EXPECT_TRUE(changedPixels(*data[k], c.s.frames[k]).empty());  // debug 0
            if (k > 0) expectNear(transformOf(*data[k]), c.s.toPrevious[k]);
        }
    }
}

TEST(Ccanny7, KeyFrameOutlivesHeadersOfTheSameSizeOnly) {
    std::srand(22);
    StepUnderTest step(pixworks(), "ccanny7");
    // Frames 0 and 1 at a quarter of the area, used to force the change of size.
    const edge_scenes::EdgeSequence small = edge_scenes::render(160, 120, 2, 4.0, 0.0);
    std::vector<std::string> outs;
    // Captures each run's output separately, so that the count lines can be assigned to the header
    // that preceded them.
    auto run = [&](psv h, const edge_scenes::EdgeSequence& s, const std::vector<int>& frames) {
        outs.push_back(stdout_of([&] {
            step.put(h);
            feed(step, s, frames);
        }));
    };
    run(plane.header(), plane.shifted(), {0, 1});
    run(plane.header(), plane.shifted(), {2});           // same size: against frame 0
    run(PlaneStream{160, 120}.header(), small, {0, 1});  // another size: a new key frame
    const std::vector<int> sameSize = unicCounts(outs[1]);
    ASSERT_EQ(unicCounts(outs[0]).size(), 1u);
    ASSERT_EQ(sameSize.size(), 1u);
    EXPECT_GT(sameSize[0], 10);
    ASSERT_EQ(unicCounts(outs[2]).size(), 1u) << outs[2];
    EXPECT_GT(unicCounts(outs[2])[0], 10);
    const auto data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 5u);
    // The second run shows the difference: its single frame has no transform, because the header
    // dropped the predecessor, yet it printed a count, because the key frame was still there.
    EXPECT_FALSE(data[2]->item.isFound("transform"));
    // First frame at the new size: it starts both a new comparison and a new key frame.
    EXPECT_FALSE(data[3]->item.isFound("transform"));
    expectNear(transformOf(*data[4]), small.toPrevious[1]);
}

TEST(Ccanny7, DebugViewPanels) {
    std::srand(23);
    StepUnderTest step(pixworks(), "ccanny7");
    stdout_of([&] {
        psv h = plane.header(1);
        step.put(h);
        feed(step, plane.shifted(), {0, 1});
    });
    const auto data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_TRUE(changedPixels(*data[0], plane.shifted().frames[0]).empty());
    const PassedItem& passed = *data[1];
    for (auto [x, y] : changedPixels(passed, plane.shifted().frames[1])) {
        // The view fills three quadrants of 160 by 120 pixels; the lower right one has to keep the
        // original frame.
        ASSERT_FALSE(x >= kWidth / 2 && y >= kHeight / 2) << x << "," << y;
    }
    // Panel A, below the text: the current level 1, grey levels 0 to 255.
    for (auto [x, y] : {std::pair<int, int>{5, 40}, {150, 110}}) {
        const uint16_t v = sample_at<uint16_t>(passed.pixels, x, y);
        EXPECT_GE(v, 0x8000);
        EXPECT_LE(v, 0x80FF);
    }
    // Panel B: the previous level 1 moved onto the current one, close to panel A.
    int close = 0, compared = 0;
    // Starts at row 40 to stay clear of the text. Panel B lies 160 columns to the right, so the
    // same spot of both panels is compared.
    for (int y = 40; y < 100; ++y) {
        for (int x = 20; x < 130; x += 3) {
            const int a = sample_at<uint16_t>(passed.pixels, x, y);
            const int b = sample_at<uint16_t>(passed.pixels, x + kWidth / 2, y);
            ++compared;
            if (std::abs(a - b) <= 24) ++close;
        }
    }
    // 60 rows of 37 columns make 2220 samples, of which more than 1776 must lie within 24 grey
    // levels. The rest leaves room for edges that do not line up exactly.
    EXPECT_GT(close, compared * 8 / 10);
    // Panel C: inside its 7-pixel border offset codes 10 * (dx + 7); the
    // moved level matches, so most codes are 70.
    int seventy = 0, inner = 0;
    for (int y = kHeight / 2 + 7; y < kHeight - 7; ++y) {
        for (int x = 7; x < kWidth / 2 - 7; ++x) {
            // An offset of -7 gives 0, no offset gives 70 and +7 gives 140; values between the
            // tens cannot occur inside the border.
            const int code = sample_at<uint16_t>(passed.pixels, x, y) - 0x8000;
            ASSERT_TRUE(code >= 0 && code <= 140 && code % 10 == 0) << x << "," << y << ": " << code;
            ++inner;
            if (code == 70) ++seventy;
        }
    }
    // The inner area is 146 by 106, or 15476 pixels, so more than 7738 must show no remaining
    // sideways offset.
    EXPECT_GT(seventy, inner / 2);
    // The text over rows 10 to 25: " cnt 0.000d 0.000" (or -0.000).
    bool lit = false;
    for (int y = 10; y <= 25; ++y)
        for (int x = 0; x < 17 * 8; ++x) lit = lit || sample_at<uint16_t>(passed.pixels, x, y) == 0x80FF;
    EXPECT_TRUE(lit);
}

TEST(Ccanny7, VideoFormatReadsOnlyTheLowByte) {
    std::vector<std::vector<float>> transforms;
    for (auto high : {static_cast<uint8_t (*)(int, int)>(nullptr), &scrambledHigh}) {
        std::srand(24);
        StepUnderTest step(pixworks(), "ccanny7");
        stdout_of([&] {
            psv h = plane.header(-1, true);
            step.put(h);
            feed(step, plane.shifted(), {0, 1}, high);
        });
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u);
        transforms.push_back(transformOf(*data[1]));
    }
    // Both runs use seed 24, so any difference would come from the high bytes.
    EXPECT_EQ(transforms[0], transforms[1]);
    expectNear(transforms[0], plane.shifted().toPrevious[1]);
}

TEST(Ccanny7, AnItemHoldingTransformFailsAndTheKeptRecordStays) {
    std::srand(25);
    StepUnderTest step(pixworks(), "ccanny7");
    std::string thrown;
    stdout_of([&] {
        psv h = plane.header();
        step.put(h);
        thrown = refusedItemHolding(step, plane.shifted(), "transform");
    });
    EXPECT_EQ(thrown, "[transform] already found");
    const auto data = step.out.ofType(CT_DATA);
    // The refused item is missing here; the two are the frame before it and the one after it.
    ASSERT_EQ(data.size(), 2u);
    expectNear(transformOf(*data[1]), plane.shifted().toPrevious[1]);  // against frame 0
}

TEST(Ccanny7, FeaturelessAndTinyFramesPassWithAFiniteTransform) {
    const std::pair<int, int> sizes[] = {{1, 1}, {8, 8}, {300, 1}, {1, 200}, {31, 27}, {320, 240}};
    for (auto [width, height] : sizes) {
        for (int debug : {0, 1}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " debug " +
                         std::to_string(debug));
            StepUnderTest step(pixworks(), "ccanny7");
            stdout_of([&] {
                psv h = PlaneStream{width, height}.header(debug);
                step.put(h);
                // Every sample is equal, so there are no edges to match and the step must still
                // produce finite numbers. The 320 by 240 case shows that this holds for lack of
                // features and not just for lack of room.
                feedGenerated(step, width, height, 3, [](int, int, int) { return uint16_t(0x8040); });
            });
            const auto data = step.out.ofType(CT_DATA);
            ASSERT_EQ(data.size(), 3u);
            for (int k = 1; k < 3; ++k) {
                const std::vector<float> T = transformOf(*data[k]);
                for (float v : T) EXPECT_TRUE(std::isfinite(v));
                // A single row has no space for the view, so the frame has to come through
                // unchanged even with debug 1.
                if (height == 1) {  // no panel, no text
                    for (int x = 0; x < width; ++x)
                        EXPECT_EQ(sample_at<uint16_t>(data[k]->pixels, x, 0), 0x8040);
                }
            }
        }
    }
}

TEST(Ccanny7, PanelCShowsLargeMovedHighPassValuesAsWhite) {
    // Samples far above the 8-bit range: the high-pass border of the offset
    // map reaches 255 and more.
    StepUnderTest step(pixworks(), "ccanny7");
    stdout_of([&] {
        psv h = plane.header(1);
        step.put(h);
        // Diagonal stripes two pixels wide, repeating every eight and moving one pixel per frame.
        // They stand 0x4000, or 16384, above the ground, far more than an 8-bit image can hold.
        feedGenerated(step, kWidth, kHeight, 2, [](int k, int x, int y) {
            return uint16_t((x + y + k) % 8 < 2 ? 0xC000 : 0x8000);
        });
    });
    const auto data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 2u);
    int white = 0;
    // Rows 120 to 126 are the upper border of panel C, where high-pass values appear in place of
    // offset codes. Each pixel must be pure white or stay below 0x80FF.
    for (int y = kHeight / 2; y < kHeight / 2 + 7; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
            const uint16_t v = sample_at<uint16_t>(data[1]->pixels, x, y);
            if (v == 0xFFFF) ++white;
            else EXPECT_LT(v, 0x8000 + 255) << x << "," << y;
        }
    }
    EXPECT_GT(white, 0);
    // Samples row 180, well inside the panel, to show that large input values leave the offset
    // codes there in their range of 0 to 140.
    for (int x = 7; x < kWidth / 2 - 7; x += 13) {
        const int code = sample_at<uint16_t>(data[1]->pixels, x, kHeight / 2 + 60) - 0x8000;
        EXPECT_TRUE(code >= 0 && code <= 140 && code % 10 == 0) << x << ": " << code;
    }
}

// Everything ccanny7 puts out over a stream of plane frames (its " unic"
// lines, every item's transform and, at each debug level, the frame pixels
// it passes on), digested and pinned from the code before its speed work.
TEST(Ccanny7, OutputsOfPlaneStreamsAtEveryDebugLevelAsRecorded) {
    // One digest runs through all six streams, so reordering the loops or adding a level may
    // change the value even if the step behaves the same.
    OutputDigest digest;
    for (int debug : {0, 1, 3}) {
        for (bool rolled : {false, true}) {
            SCOPED_TRACE("debug " + std::to_string(debug) + (rolled ? " rolled" : " shifted"));
            const edge_scenes::EdgeSequence& s = rolled ? plane.rolled() : plane.shifted();
            // Reseeded for each stream, so its draws do not depend on how many the streams before
            // it used.
            std::srand(30 + debug);
            StepUnderTest step(pixworks(), "ccanny7");
            psv h = plane.header(debug);
            digest.add(stdout_of([&] {
                step.put(h);
                // The order also goes backwards and ends with a jump from 0 to 2, so the
                // predecessor is not just the frame before it in the sequence.
                feed(step, s, {0, 1, 2, 1, 0, 2});
            }));
            const auto data = step.out.ofType(CT_DATA);
            ASSERT_EQ(data.size(), 6u);
            // The first item is left out because it has no transform. The other five add their
            // transform and then all 76800 samples, row by row.
            for (size_t k = 1; k < data.size(); ++k) {
                digest.add(transformOf(*data[k]));
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x)
                        digest.addValue(sample_at<uint16_t>(data[k]->pixels, x, y));
            }
        }
    }
    EXPECT_EQ(digest.value, 9947632028579031702ULL);
}

// Noise moved 2 px a frame sideways with a fifth of its pixels fresh noise:
// many wrong pairs, so the consensus search's draws decide what is put out.
TEST(Ccanny7, OutputsOfMovedNoiseWithOutliersAsRecorded) {
    // Mixes the bits of v in wrapping 32-bit arithmetic and keeps the low byte as grey level.
    // Equal inputs give equal greys, which is what lets the pattern move without being stored.
    auto noise = [](uint32_t v) {
        v ^= v >> 16;
        v *= 0x7feb352dU;
        v ^= v >> 15;
        v *= 0x846ca68bU;
        return static_cast<uint16_t>(0x8000 + ((v ^ (v >> 16)) & 0xFF));
    };
    OutputDigest digest;
    for (int debug : {0, 1}) {
        std::srand(40 + debug);
        StepUnderTest step(pixworks(), "ccanny7");
        digest.add(stdout_of([&] {
            psv h = plane.header(debug);
            step.put(h);
            feedGenerated(step, kWidth, kHeight, 8, [&](int k, int x, int y) {
                // Frame k shows at x what frame k - 1 showed at x + 2, so the noise moves left.
                // Rows are 4096 apart and x + 2 * k stays at or below 333, so no row runs into the
                // next one's values.
                const uint32_t at = static_cast<uint32_t>(y * 4096 + x + 2 * k);
                // The remainder is 0 for one pixel in five, and k shifts which ones: in row 0
                // these are columns 0, 5, 10 in frame 0 and 2, 7, 12 in frame 1. Their input also
                // depends on k, so they do not follow the motion.
                return (x * 7 + y * 13 + k) % 5 == 0 ? noise(at * 31 + 7 * k + 1) : noise(at);
            });
        }));
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 8u);
        for (size_t k = 1; k < data.size(); ++k) {
            digest.add(transformOf(*data[k]));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    digest.addValue(sample_at<uint16_t>(data[k]->pixels, x, y));
        }
    }
    // Covers the printed counts, transforms and pixels of both debug levels at once; a mismatch
    // does not say which of them changed.
    EXPECT_EQ(digest.value, 16410567029300675420ULL);
}
