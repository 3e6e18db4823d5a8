// cedge through the loaded library: the texture contrast of each frame as
// 0x8000 + contrast, on the Part's frames and against the contrast composed
// from the filters.
#include <random>
#include <string>
#include <vector>

#include "box_filters.h"
#include "contrast_disc.h"
#include "pixworks/edge_image_items.h"
#include "sample_conversion.h"

using namespace edge_image;

namespace {

// What a frame without texture gives inside the border: a contrast of 32 on the offset 0x8000.
// Uniform frames and linear ramps both end here.
constexpr int kFlat = 32768 + 32;
constexpr int kAny = -1;  // not checked

std::function<void(psv&)> edgeKeys(int lp0, bool video) {
    return [=](psv& h) {
        setKey(h, "edge", "lp0", lp0);
        if (video) videoFormat(h);
    };
}

bool insideBorder(int x, int y, int width, int height) {
    // Leaves out four pixels on each side. A width of 9 leaves only x = 4, and a width of 8 leaves
    // none, as x would have to be at least 4 and at most 3.
    return x >= 4 && x <= width - 5 && y >= 4 && y <= height - 5;
}

// Random signed values of +-spread around 0x8000, per pixel.
Samples noise(int width, int height, int spread, unsigned seed) {
    // The spread must stay at or below 32767, or 0x8000 plus the largest value would wrap to 0. A
    // spread of 0 gives a uniform frame of 0x8000.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-spread, spread);
    return samplesOf(width, height, [&](int, int) { return uint16_t(0x8000 + value(random)); });
}

}  // namespace

TEST(Cedge, PartFrames) {
    struct Case {
        const char* name;
        int width, height;
        Samples input;
        bool video;
        // Called only for pixels that insideBorder accepts. It may return kAny where the contrast
        // is not given as a number.
        std::function<int(int x, int y)> inside;  // expected four pixels in; 32768 on the border
    };
    auto flat = [](int, int) { return kFlat; };
    Samples randomHighBytes = noise(20, 16, 30000, 4);
    // Random high bytes over one constant low byte: flat when VideoFormat is set, textured when it
    // is not. The last check of this test uses the same frame without the key.
    for (uint16_t& s : randomHighBytes) s = uint16_t((s & 0xFF00) | 0x37);
    // The line case checks only its own column, where the contrast is 56. The frames 8 wide or 8
    // high have no inner pixel, so all of their output must be 32768 however strong the noise is.
    const Case cases[] = {
        {"uniform", 20, 16, Samples(20 * 16, 0x8000 + 123), false, flat},
        {"ramp", 21, 17,
         samplesOf(21, 17, [](int x, int y) { return uint16_t(0x8000 - 300 + 7 * x + 3 * y); }),
         false, flat},
        {"one-pixel line of height 10", 22, 18,
         samplesOf(22, 18, [](int x, int) { return uint16_t(x == 11 ? 0x800A : 0x8000); }), false,
         [](int x, int) { return x == 11 ? 32768 + 56 : kAny; }},
        {"strong texture", 24, 20, noise(24, 20, 10000, 9), false,
         [](int, int) { return 32768 + 255; }},
        {"VideoFormat: the low bytes are flat", 20, 16, randomHighBytes, true, flat},
        {"9 x 9: one centre", 9, 9, noise(9, 9, 0, 1), false, flat},
        {"8 wide", 8, 20, noise(8, 20, 5000, 2), false, flat},
        {"8 high", 30, 8, noise(30, 8, 5000, 3), false, flat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Samples out = outputOf("cedge", c.width, c.height, c.input, edgeKeys(0, c.video));
        // A fatal check, because the loops below index `out` by the input's dimensions.
        ASSERT_EQ(out.size(), c.input.size());
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Border pixels must be exactly 32768, which is contrast 0 and not the flat value
                // 32.
                const int expected = insideBorder(x, y, c.width, c.height) ? c.inside(x, y) : 32768;
                if (expected != kAny) {
                    EXPECT_EQ(out[size_t(y) * c.width + x], expected) << x << ", " << y;
                }
            }
        }
    }
    // Without VideoFormat the same frame's high bytes show.
    EXPECT_NE(outputOf("cedge", 20, 16, randomHighBytes, edgeKeys(0, false))[6 * 20 + 6], kFlat);
}

// The frame converted, smoothed lp0 times, its contrast and the encoding,
// composed in the test.
TEST(Cedge, EqualsTheContrastComposed) {
    struct Case {
        const char* name;
        int lp0;
        bool video;
    } cases[] = {{"lp0 0", 0, false},
                 {"lp0 1", 1, false},
                 {"lp0 3", 3, false},
                 {"VideoFormat lp0 2", 2, true},
                 {"lp0 -1: no smoothing", -1, false}};
    constexpr int kWidth = 31, kHeight = 19;
    const Samples input = texture(kWidth, kHeight, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The matrix takes rows before columns, while the conversion below takes width before
        // height. `contrast` is sized here, whereas `a` goes in unsized and is filled by the
        // conversion.
        Matrix<float> a, contrast(kHeight, kWidth);
        convertFrameSamples(input.data(), kWidth, kHeight, c.video, a);
        // A negative count never enters the loop, so "lp0" -1 must give the same frame as 0.
        for (int i = 0; i < c.lp0; ++i) lowPass(a, 3);
        textureContrast(a, contrast);
        Samples expected(input.size());
        encodeFrameSamples(contrast, expected.data());
        const Samples out = outputOf("cedge", kWidth, kHeight, input, edgeKeys(c.lp0, c.video));
        EXPECT_EQ(out, expected);
        // Rules out an agreement between two frames without any texture. A flat frame would also
        // fail to show whether the smoothing ran.
        EXPECT_NE(out, Samples(out.size(), kFlat));
    }
}

// "lp0" is read from the "edge" block only.
TEST(Cedge, ReadsLp0FromTheEdgeBlock) {
    constexpr int kWidth = 20, kHeight = 16;
    const Samples input = texture(kWidth, kHeight, 2);
    // The baseline without an "edge" block. The first comparison shows that smoothing twice alters
    // this texture, so the two equalities after it mean that the key was ignored, once for its
    // block and once for its Float type.
    const Samples plain = outputOf("cedge", kWidth, kHeight, input);
    EXPECT_NE(outputOf("cedge", kWidth, kHeight, input, edgeKeys(2, false)), plain);
    EXPECT_EQ(outputOf("cedge", kWidth, kHeight, input, [](psv& h) { setKey(h, "OCV", "lp0", 2); }),
              plain);
    EXPECT_EQ(
        outputOf("cedge", kWidth, kHeight, input, [](psv& h) { setKey(h, "edge", "lp0", 2.0f); }),
        plain);
}
