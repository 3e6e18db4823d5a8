/*
 * Checks the corner pyramid against plain reference loops: level sizes and scales, level contents,
 * the two resamplers and the samples limited to 0 .. 255. Control runs in a fixed order:
 * sizeCornerPyramid gives the levels their shapes, buildCornerPyramid fills them, and
 * sampleCornerPyramid reads them with the scales. referenceLevels and referenceSample repeat the
 * last two steps. Comparisons use exact equality, so reordering float operations in a reference
 * can fail a test by one rounding step. Levels are numbered from 1: level i is levels[i - 1] but
 * expected[i].
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "box_filters.h"
#include "corner_pyramid.h"

namespace {

// The seed makes a run repeatable; the distribution may yield other values with another standard
// library, which does not matter because the reference and the tested code get the same image.
Matrix<float> randomImage(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> grey(0, 255);
    Matrix<float> image(height, width);
    for (int i = 0; i < width * height; ++i) image.data[i] = grey(rng);
    return image;
}

// Takes its matrix by value because lowPass works in place; referenceLevels subtracts boxed(s[i])
// from s[i] and so needs the unsmoothed level intact.
Matrix<float> boxed(Matrix<float> m) {
    lowPass(m, 3);
    return m;
}

// Averages 2 x 2 blocks. An odd last row or column is dropped (15 rows give 7), and the second
// bound in each loop keeps writes inside a destination smaller than half the source.
Matrix<float> half(const Matrix<float>& s, int rows, int cols) {
    Matrix<float> d(rows, cols);
    for (int r = 0; r < s.rows / 2 && r < rows; ++r)
        for (int c = 0; c < s.cols / 2 && c < cols; ++c)
            d.at(r, c) = (s.at(2 * r, 2 * c + 1) + s.at(2 * r, 2 * c) + s.at(2 * r + 1, 2 * c) +
                          s.at(2 * r + 1, 2 * c + 1)) *
                         0.25f;
    return d;
}

// Bilinear resampling to two thirds, with the size truncated: 640 columns become 426.
Matrix<float> twoThirds(const Matrix<float>& t) {
    Matrix<float> d(int(t.rows * (2.0 / 3.0)), int(t.cols * (2.0 / 3.0)));
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.cols; ++c) {
            // Maps pixel centres, so positions run 0.25, 1.75, 3.25, 4.75 and the fraction
            // alternates between 0.25 and 0.75. They are never negative, so int() rounds down;
            // with 6 source rows the last position 4.75 reads rows 4 and 5, just inside.
            const float sy = (r + 0.5f) * 1.5f - 0.5f, sx = (c + 0.5f) * 1.5f - 0.5f;
            const int iy = int(sy), ix = int(sx);
            const float fy = sy - iy, fx = sx - ix;
            d.at(r, c) = (t.at(iy + 1, ix + 1) * fx + t.at(iy + 1, ix) * (1 - fx)) * fy +
                         (t.at(iy, ix + 1) * fx + t.at(iy, ix) * (1 - fx)) * (1 - fy);
        }
    return d;
}

// Plain reference of the pyramid (index = level). Level 1 is box(image),
// level 2 the 2/3 resampling of box(level 1); while the odd level k + 1 has
// at least 3 rows and columns, it is smoothed (from level 3 on) and halved
// into k + 3, and level k + 2 is smoothed and halved into k + 4. Then levels
// 1 .. 13 become level - box(level) until one is below 3 x 3. Levels not
// reached keep the zeros they were sized with.
std::vector<Matrix<float>> referenceLevels(const Matrix<float>& image,
                                           const CornerPyramidLevels& sized) {
    // Index 0 stays unused so that the index equals the level number.
    std::vector<Matrix<float>> s(15);
    for (int i = 1; i <= 14; ++i) s[i] = Matrix<float>(sized[i - 1].rows, sized[i - 1].cols);
    s[1] = boxed(image);
    s[2] = twoThirds(boxed(s[1]));
    // Each round feeds the next: k = 0 makes levels 3 and 4, k = 10 makes 13 and 14. Only the odd
    // level's size is tested, and a break leaves levels k + 1 and k + 2 unsmoothed.
    for (int k = 0; k <= 10; k += 2) {
        if (s[k + 1].cols < 3 || s[k + 1].rows < 3) break;
        // Level 1 already left boxed(image) smoothed, so a second pass at k = 0 would blur it
        // twice.
        if (k > 0) s[k + 1] = boxed(s[k + 1]);
        s[k + 3] = half(s[k + 1], sized[k + 2].rows, sized[k + 2].cols);
        s[k + 2] = boxed(s[k + 2]);
        s[k + 4] = half(s[k + 2], sized[k + 3].rows, sized[k + 3].cols);
    }
    // Runs only after all levels exist, because each level is halved from low-pass content, not
    // from differences. Level 14 is left as halved.
    for (int i = 1; i <= 13; ++i) {
        if (s[i].cols < 3 || s[i].rows < 3) break;
        Matrix<float> mean = boxed(s[i]);
        s[i] -= mean;
    }
    return s;
}

// The size assertions come first because the element loop indexes both matrices by the expected
// size. A failed ASSERT returns from this helper only, so the calling test goes on to its next
// case.
void expectLevelsEqual(const CornerPyramidLevels& levels,
                       const std::vector<Matrix<float>>& expected) {
    for (int i = 1; i <= 14; ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        ASSERT_EQ(levels[i - 1].rows, expected[i].rows);
        ASSERT_EQ(levels[i - 1].cols, expected[i].cols);
        for (int k = 0; k < expected[i].getSize(); ++k)
            ASSERT_EQ(levels[i - 1].data[k], expected[i].data[k]) << "element " << k;
    }
}

TEST(CornerPyramid, SizesAndScalesOfA640x480Frame) {
    CornerPyramidLevels levels;
    CornerPyramidScales scales;
    sizeCornerPyramid(640, 480, levels, scales);
    // Odd levels halve 480 x 640 and even levels halve 320 x 426, dropping remainders (213 to
    // 106). The scales stay nominal: level 6 has 1/6, not 106/640.
    const int rows[14] = {480, 320, 240, 160, 120, 80, 60, 40, 30, 20, 15, 10, 7, 5};
    const int cols[14] = {640, 426, 320, 213, 160, 106, 80, 53, 40, 26, 20, 13, 10, 6};
    const float expectedScales[14] = {
        1.0f,    0.6666667f,   0.5f,     0.33333334f,  0.25f,     0.16666667f, 0.125f, 0.083333336f,
        0.0625f, 0.041666668f, 0.03125f, 0.020833334f, 0.015625f, 0.010416667f};
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(levels[i].rows, rows[i]);
        EXPECT_EQ(levels[i].cols, cols[i]);
        EXPECT_EQ(scales[i], expectedScales[i]);
    }
    // Starts at zero, so the expected scales can only come from buildCornerPyramid itself.
    CornerPyramidScales built{};
    buildCornerPyramid(randomImage(640, 480, 1), levels, built);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(built[i], expectedScales[i]) << "level " << i + 1;
}

// 160 wide: level 13 has 2 columns and keeps its low-pass content; 130 high:
// so does level 12 with 2 rows; under 128 levels 13 and 14 shrink to nothing.
TEST(CornerPyramid, LevelsEqualThePlainReference) {
    // The small cases reach the early exits: at 2 x 2 both loops of referenceLevels stop at once,
    // and level 1 stays boxed(image).
    struct Case {
        int width, height;
    } cases[] = {{640, 480}, {160, 160}, {130, 140}, {200, 129},
                 {100, 90},  {40, 40},   {9, 7},     {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CornerPyramidLevels levels;
        CornerPyramidScales scales;
        sizeCornerPyramid(c.width, c.height, levels, scales);
        const Matrix<float> image = randomImage(c.width, c.height, c.width * 7 + c.height);
        const std::vector<Matrix<float>> expected = referenceLevels(image, levels);
        buildCornerPyramid(image, levels, scales);
        expectLevelsEqual(levels, expected);
    }
}

// The source is a plane, 100 * row + 8 * column, so bilinear interpolation gives 100 * sy + 8 *
// sx: 27 at (0, 0) and 177 at (1, 0).
TEST(CornerPyramid, TwoThirdsResamplingWeightsTheFirstColumnsThreeToOne) {
    Matrix<float> source(6, 6);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) source.at(r, c) = float(c * 8 + r * 100);
    Matrix<float> destination(4, 4);
    resampleTwoThirds(source, destination);
    EXPECT_EQ(destination.at(0, 0), 0.75f * 0 + 0.25f * 8 + 0.25f * 100);
    EXPECT_EQ(destination.at(1, 0), 175.0f + 0.25f * 8);  // sy = 1.75, sx = 0.25
    Matrix<float> tooSmall(1, 1);
    resampleTwoThirds(source, tooSmall);  // writes only what the destination holds
    EXPECT_EQ(tooSmall.at(0, 0), destination.at(0, 0));
}

// Element i holds i, five to a row, so the blocks average to 3 and 15 and the fifth row and column
// are ignored. An empty destination must stay without storage.
TEST(CornerPyramid, DownsampleAveragesBlocksAndStaysInsideTheDestination) {
    Matrix<float> source(5, 5);
    for (int i = 0; i < 25; ++i) source.data[i] = float(i);
    Matrix<float> destination(2, 2);
    downsample2x2(source, destination);
    EXPECT_EQ(destination.at(0, 0), (1 + 0 + 5 + 6) * 0.25f);
    EXPECT_EQ(destination.at(1, 1), (13 + 12 + 17 + 18) * 0.25f);
    Matrix<float> empty;
    downsample2x2(source, empty);
    EXPECT_EQ(empty.data, nullptr);
}

// Every level 3 .. 13 set to one constant.
CornerPyramidLevels constantLevels(float value, CornerPyramidScales& scales) {
    CornerPyramidLevels levels;
    sizeCornerPyramid(640, 480, levels, scales);
    for (Matrix<float>& level : levels) level = value;
    return levels;
}

// Constant levels take interpolation out of the picture and leave the conversion 16 * v + 128. For
// 7.93125 that is 254.9, cut to 254; 7.9375 gives exactly 255; -7.99 gives 0.16, cut to 0.
TEST(CornerPyramid, SamplesAreTruncatedAndLimitedToBytes) {
    struct Case {
        float v, expected;
    } cases[] = {{0, 128},    {7.93125f, 254}, {7.9375f, 255}, {100, 255},
                 {-7.99f, 0}, {-8, 0},         {-50, 0},       {1.0f, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        CornerPyramidScales scales;
        const CornerPyramidLevels levels = constantLevels(c.v, scales);
        for (float sample : sampleCornerPyramid(levels, scales, 100, 100))
            EXPECT_EQ(sample, c.expected);
    }
}

// Plain reference of one sample.
float referenceSample(const Matrix<float>& level, float s, float x, float y) {
    // Maps pixel centres of the frame to those of the level: x = 320 at scale 0.25 gives 79.625.
    float px = s * (x + 0.5f) - 0.5f, py = s * (y + 0.5f) - 0.5f;
    // The upper limit keeps ix + 1 on the last column: with 40 columns px stops near 38.9999, so
    // columns 38 and 39 are read. This needs at least two rows and columns, which callers must
    // ensure.
    px = std::min(std::max(px, 0.0f), level.cols - 1.0001f);
    py = std::min(std::max(py, 0.0f), level.rows - 1.0001f);
    const int ix = int(px), iy = int(py);
    const float fx = px - ix, fy = py - iy;
    const float v = (level.at(iy + 1, ix + 1) * fx + level.at(iy + 1, ix) * (1 - fx)) * fy +
                    (level.at(iy, ix + 1) * fx + level.at(iy, ix) * (1 - fx)) * (1 - fy);
    return float(std::min(255, std::max(0, int(double(16 * v) + 128.0))));
}

TEST(CornerPyramid, SamplesEqualThePlainReferenceAndClampAtTheEdges) {
    CornerPyramidLevels levels;
    CornerPyramidScales scales;
    sizeCornerPyramid(640, 480, levels, scales);
    buildCornerPyramid(randomImage(640, 480, 9), levels, scales);
    for (auto [x, y] :
         {std::pair{320.f, 240.f}, std::pair{0.f, 0.f}, std::pair{-200.f, -3.f},
          std::pair{639.f, 479.f}, std::pair{5000.f, 100.f}, std::pair{17.3f, 401.9f}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const std::array<float, 11> samples = sampleCornerPyramid(levels, scales, x, y);
        for (int j = 3; j <= 13; ++j)
            EXPECT_EQ(samples[j - 3], referenceSample(levels[j - 1], scales[j - 1], x, y));
    }
    // At scales of 0.5 or less, frame position 0 already maps below 0 (0.5 * 0.5 - 0.5 = -0.25)
    // and is limited to 0, so points further out must give identical samples.
    EXPECT_EQ(sampleCornerPyramid(levels, scales, -200, -3),
              sampleCornerPyramid(levels, scales, 0, 0));
}

TEST(CornerPyramid, FramesUnder128PixelsSampleOnlyLevelsOfTwoByTwo) {
    for (int size : {100, 63, 20, 4}) {
        SCOPED_TRACE(size);
        CornerPyramidLevels levels;
        CornerPyramidScales scales;
        sizeCornerPyramid(size, size, levels, scales);
        buildCornerPyramid(randomImage(size, size, 3), levels, scales);
        const std::array<float, 11> samples =
            sampleCornerPyramid(levels, scales, size / 2.0f, size / 2.0f);
        for (int j = 3; j <= 13; ++j) {
            const Matrix<float>& level = levels[j - 1];
            // Interpolation needs a 2 x 2 neighbourhood; without one the sample is 128, the same
            // as for a zero response.
            if (level.cols < 2 || level.rows < 2)
                EXPECT_EQ(samples[j - 3], 128.0f) << "level " << j;
            else
                EXPECT_EQ(samples[j - 3],
                          referenceSample(level, scales[j - 1], size / 2.0f, size / 2.0f));
        }
    }
}

}  // namespace
