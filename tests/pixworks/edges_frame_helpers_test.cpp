/*
 * Checks the helpers around a frame: the font table, text drawn into samples, bilinear warping and
 * the conversion of samples to floats. Text is drawn into a frame prefilled with a marker value,
 * so writes outside the character cells can be told from real output. Warps start from a ramp
 * without zeros, so a 0 in the result means a dropped pixel.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame_text.h"
#include "sample_conversion.h"
#include "transform_compose.h"
#include "warp_bilinear.h"

namespace {

// Differs from 0x80FF and 0x8000, the two values text drawing writes.
constexpr uint16_t kUntouched = 0x1234;

// Sixteen bytes a glyph, one for each row: code 0x31 takes bytes 784 to 799. The code must lie in
// 0 to 255.
std::vector<uint8_t> glyph(int code) {
    return std::vector<uint8_t>(FONT_8_16.begin() + code * 16, FONT_8_16.begin() + code * 16 + 16);
}

TEST(FrameFont, GivenGlyphsAndDoubledRows) {
    EXPECT_EQ(glyph(0x31), (std::vector<uint8_t>{0x0C, 0x0C, 0x0F, 0x0F, 0x0C, 0x0C, 0x0C, 0x0C,
                                                 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0x3F, 0x00, 0x00}));
    EXPECT_EQ(glyph(0x2E),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0x0C, 0x0C, 0x0C, 0, 0}));
    int blank = 0;
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        std::vector<uint8_t> g = glyph(c);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(g[2 * k], g[2 * k + 1]);
        bool empty = true;
        for (uint8_t b : g) empty = empty && b == 0;
        blank += empty;
    }
    EXPECT_EQ(blank, 2);  // the zero code and the blank
}

struct Frame {
    int width, height;
    std::vector<uint16_t> samples;
    Frame(int w, int h) : width(w), height(h), samples(size_t(w) * h, kUntouched) {}
    uint16_t at(int x, int y) const { return samples[size_t(y) * width + x]; }
};

TEST(FrameText, ThreeCharactersFillOnlyTheirCells) {
    Frame f(40, 30);
    // Three cells of 8 x 16 pixels cover columns 0 to 23 and rows 10 to 25. Where char is signed,
    // \xC3 is -61 and would index before the table if it were not read as unsigned.
    drawFrameText(f.samples.data(), f.width, f.height, "1.\xC3");
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const uint16_t v = f.at(x, y);
            if (y >= 10 && y <= 25 && x < 24) {
                EXPECT_TRUE(v == 0x80FF || v == 0x8000);
            } else {
                EXPECT_EQ(v, kUntouched);
            }
        }
    }
    // Row 0 of the '1' (0x0C: columns 2 and 3) and rows 10 and 11 of the '.'.
    EXPECT_EQ(f.at(1, 10), 0x8000);
    EXPECT_EQ(f.at(2, 10), 0x80FF);
    EXPECT_EQ(f.at(3, 11), 0x80FF);
    EXPECT_EQ(f.at(8 + 2, 20), 0x80FF);
    EXPECT_EQ(f.at(8 + 2, 19), 0x8000);
    // A byte above 0x7F draws its own glyph, read as unsigned.
    for (int r = 0; r < 16; ++r) {
        for (int b = 0; b < 8; ++b) {
            // Bit b is column b, so the lowest bit is the leftmost pixel.
            EXPECT_EQ(f.at(16 + b, 10 + r), (FONT_8_16[0xC3 * 16 + r] >> b) & 1 ? 0x80FF : 0x8000);
        }
    }
}

TEST(FrameText, ClipsToSmallFrames) {
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"narrow", 13, 30}, {"short", 40, 17}, {"above the text", 40, 8}};
    // Width 13 cuts the second character after five columns, height 17 leaves seven rows of text,
    // and height 8 leaves none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(c.width, c.height);
        drawFrameText(f.samples.data(), f.width, f.height, "888");
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const bool inText = y >= 10 && y <= 25 && x < 24;
                EXPECT_EQ(f.at(x, y) != kUntouched, inText);
            }
        }
    }
}

// Counts from 1, so no source pixel can be mistaken for a zeroed one.
Matrix<float> ramp(int rows, int cols) {
    Matrix<float> m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m[r][c] = float(1 + r * cols + c);
    return m;
}

TEST(WarpBilinear, IdentityZeroesOnlyTheLastTwoRowsAndColumns) {
    const Matrix<float> src = ramp(6, 7);
    Matrix<float> out;
    warpBilinear(out, src, identityMatrixF(3));
    ASSERT_EQ(out.rows, 6);
    ASSERT_EQ(out.cols, 7);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 7; ++c) {
            SCOPED_TRACE(std::to_string(c) + "," + std::to_string(r));
            // A position is dropped once its truncated coordinate reaches size - 2, here row 4 or
            // column 5.
            EXPECT_EQ(out[r][c], (r < 4 && c < 5) ? src[r][c] : 0.0f);
        }
    }
}

TEST(WarpBilinear, HalfPixelShiftInterpolatesAndDropsOutside) {
    const Matrix<float> src = ramp(6, 8);
    // The matrix leads from an output pixel to its source: output (0, 1) reads (0.5, 0), halfway
    // between 1 and 2, giving 1.5.
    Matrix<float> T = identityMatrixF(3);
    T[0][2] = 0.5f;
    T[1][2] = -1.0f;
    Matrix<float> out;
    warpBilinear(out, src, T);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(out[0][c], 0.0f);  // v = -1 is outside
    EXPECT_FLOAT_EQ(out[1][0], 0.5f * (src[0][0] + src[0][1]));
    EXPECT_FLOAT_EQ(out[2][3], 0.5f * (src[1][3] + src[1][4]));
    EXPECT_EQ(out[2][6], 0.0f);  // u = 6.5 truncates to 6 = cols - 2
    // The transform has to be 3 x 3; a smaller one throws.
    Matrix<float> bad(2, 2);
    EXPECT_ANY_THROW(warpBilinear(out, src, bad));
}

TEST(SampleConversion, SignedValuesOrLowByte) {
    const std::vector<uint16_t> samples = {0x0000, 0x8000, 0x80FF, 0xFFFF, 0x1234, 0xAB07};
    Matrix<float> image;
    convertFrameSamples(samples.data(), 3, 2, false, image);
    ASSERT_EQ(image.rows, 2);
    ASSERT_EQ(image.cols, 3);
    // The signed layout subtracts 32768, so 0x8000 is zero.
    const float signedValues[] = {
        -32768.0f, 0.0f, 255.0f, 32767.0f, float(0x1234 - 32768), float(0xAB07 - 32768)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image.data[i], signedValues[i]);
    // Converts into the image already filled above, so the earlier values must all be replaced.
    // This layout ignores the high byte: 0xAB07 gives 7.
    convertFrameSamples(samples.data(), 3, 2, true, image);
    const float lowBytes[] = {0.0f, 0.0f, 255.0f, 255.0f, 0x34, 0x07};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image.data[i], lowBytes[i]);
}

}  // namespace
