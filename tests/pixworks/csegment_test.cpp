// csegment through the loaded library: 20 cycles of classSmooth into the low
// byte of each sample, the high byte kept.
#include <random>
#include <string>
#include <vector>

#include "class_smooth.h"
#include "pixworks/edge_image_items.h"
#include "sample_conversion.h"

using namespace edge_image;

namespace {

std::function<void(psv&)> keys(bool video) {
    return [=](psv& h) {
        if (video) videoFormat(h);
    };
}

Samples randomWords(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 0xFFFF);
    return samplesOf(width, height, [&](int, int) { return uint16_t(value(random)); });
}

int distanceToEdge(int x, int y, int width, int height) {
    // The distance to the nearest of the four sides, 0 on the outermost ring. In a frame one pixel
    // wide every pixel has distance 0.
    return std::min(std::min(x, y), std::min(width - 1 - x, height - 1 - y));
}

}  // namespace

// The frame converted, 20 cycles from `a` into the zero-ringed `b`, the
// result clamped into the low byte, composed in the test.
TEST(Csegment, EqualsTwentyCyclesComposed) {
    struct Case {
        const char* name;
        Samples input;
        bool video;
    };
    constexpr int kWidth = 26, kHeight = 22;
    const Case cases[] = {
        {"random words VideoFormat", randomWords(kWidth, kHeight, 3), true},
        {"texture", texture(kWidth, kHeight, 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `b` is sized beforehand, rows before columns, while `a` takes its size from the
        // conversion.
        Matrix<float> a, b(kHeight, kWidth);
        convertFrameSamples(c.input.data(), kWidth, kHeight, c.video, a);
        for (int cycle = 0; cycle < 20; ++cycle) {
            classSmooth(a, b);
            // Feeds each result into the next cycle. Without this copy all 20 cycles would start
            // from the same frame and give the result of one.
            a = b;
        }
        Samples expected(c.input);
        for (size_t i = 0; i < expected.size(); ++i) {
            // Limited before it is added, since a value above 255 would carry into the high byte
            // and one below 0 would borrow from it.
            const float v = std::min(255.0f, std::max(0.0f, b.data[i]));
            expected[i] = uint16_t(int(float(c.input[i] & 0xFF00) + v));
        }
        const Samples out = outputOf("csegment", kWidth, kHeight, c.input, keys(c.video));
        EXPECT_EQ(out, expected);
        // Checked against the input as well, so the rule on high bytes does not rest on the
        // composition above being right.
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i] & 0xFF00, c.input[i] & 0xFF00);
    }
}

// The large frames are just big enough to have pixels 80 from every edge: at 180 x 170 those are
// the columns 80 to 99, which take in both sides of the step at 90. For the other two cases
// keptFrom is -1 and the centre pixel is checked instead, where 0x812C becomes 0x81FF and 0x7F44
// becomes 0x7F00.
TEST(Csegment, PartFrames) {
    struct Case {
        const char* name;
        int width, height;
        Samples input;
        bool video;
        int keptFrom;  // pixels this far from every edge keep their low byte
    };
    const Case cases[] = {
        {"uniform 77", 170, 168, Samples(170 * 168, 0x3C4D), true, 80},
        {"50 left of a step, 200 right", 180, 170,
         samplesOf(180, 170, [](int x, int) { return uint16_t(x < 90 ? 0x1132 : 0x22C8); }), true,
         80},
        {"words 0x8000 + 300: the low byte is limited to 255", 170, 170, Samples(170 * 170, 0x812C),
         false, -1},
        {"words below 0x8000: the low byte is limited to 0", 30, 20, Samples(30 * 20, 0x7F44),
         false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples out = outputOf("csegment", c.width, c.height, c.input, keys(c.video));
        int kept = 0, ring = 0, inside = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const size_t i = size_t(y) * c.width + x;
                ASSERT_EQ(out[i] & 0xFF00, c.input[i] & 0xFF00);
                const int d = distanceToEdge(x, y, c.width, c.height);
                // Counts the outermost pixels whose low byte has become 0; the total below demands
                // it of the entire ring.
                if (d == 0) ring += (out[i] & 0xFF) == 0;
                if (c.keptFrom >= 0 && d >= c.keptFrom) {
                    ++inside;
                    kept += out[i] == c.input[i];
                }
            }
        }
        // The number of pixels in the ring, with the four corners counted once: 672 for 170 x 168.
        EXPECT_EQ(ring, 2 * (c.width + c.height) - 4);
        EXPECT_EQ(kept, inside);
        if (c.keptFrom >= 0) {
            // Without a pixel far enough inside, the equality above would compare 0 with 0.
            EXPECT_GT(inside, 0);
        } else {
            const size_t centre = size_t(c.height / 2) * c.width + c.width / 2;
            EXPECT_EQ(out[centre], c.video
                                       ? c.input[centre]
                                       : (c.input[0] & 0xFF00) | (c.input[0] >= 0x8000 ? 0xFF : 0));
        }
    }
}

// Four or fewer columns or rows: no pixel is classified, and the plain means
// take in the zero ring until every low byte is 0.
TEST(Csegment, NarrowFramesEndWithLowBytesZero) {
    // Covers a narrow width, a narrow height, a side of 2 and a single pixel, so neither direction
    // alone can hide a fault at the edges.
    for (auto [width, height] :
         {std::pair{4, 12}, std::pair{12, 4}, std::pair{2, 9}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        // Random low bytes, so the zeros expected below come from the smoothing and not from the
        // input.
        const Samples input = randomWords(width, height, 5);
        const Samples out = outputOf("csegment", width, height, input, keys(true));
        for (size_t i = 0; i < input.size(); ++i) EXPECT_EQ(out[i], input[i] & 0xFF00) << i;
    }
}
