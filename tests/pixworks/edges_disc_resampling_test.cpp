// The geometry of ccanny2b, called directly: which frame pixel each grid
// cell samples, which frame pixels the projection is drawn over, and the
// scaling of the projection.
#include <gtest/gtest.h>

#include <cmath>

#include "disc_resampling.h"

namespace {

// Every pixel holds its own number, 1 + y * W + x.
Matrix<float> numbered(int width, int height) {
    Matrix<float> m(height, width);
    for (int i = 0; i < width * height; ++i) m.data[i] = float(1 + i);
    return m;
}

bool inDisc(int i, int j) { return (i - 128) * (i - 128) + (j - 128) * (j - 128) < 126 * 126; }

}  // namespace

// 320 x 240: cell (i, j) samples (160 + 0.9375 (i - 128), 0.9375 j); a
// frame higher than wide leaves the cells beyond its sides 0.
TEST(DiscResampling, CellsSampleTheCentralSquare) {
    struct Case {
        const char* name;
        int width, height;
    } cases[] = {{"320 x 240", 320, 240}, {"100 x 200", 100, 200}, {"256 x 256", 256, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix<float> picture = numbered(c.width, c.height);
        Matrix<float> grid;
        sampleCentralDisc(picture, grid);
        ASSERT_EQ(grid.rows, 256);
        ASSERT_EQ(grid.cols, 256);
        const double scale = c.height / 256.0;
        int sampled = 0, wrong = 0;
        for (int j = 0; j < 256; ++j) {
            for (int i = 0; i < 256; ++i) {
                const double x = c.width / 2.0 + scale * (i - 128), y = scale * j;
                float expected = 0.0f;
                if (inDisc(i, j) && x > 0.0 && x < c.width && y > 0.0)
                    expected = picture[int(y)][int(x)];
                sampled += expected != 0.0f;
                wrong += grid[j][i] != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(sampled, 20000);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(grid[0][i], 0.0f);  // y = 0 is not above 0
    }
    Matrix<float> grid;
    sampleCentralDisc(numbered(320, 240), grid);
    EXPECT_EQ(grid[128][128], 1 + 120 * 320 + 160);
    EXPECT_EQ(grid[10][128], 1 + 9 * 320 + 160);  // y = 9.375
    EXPECT_EQ(grid[128][3], 1 + 120 * 320 + 42);  // x = 42.8125
    EXPECT_EQ(grid[128][2], 0.0f);                // outside the disc
}

// 320 x 240: columns 41 .. 279 of rows 1 .. 239 take projection values,
// row 0 and the columns beside the square keep theirs; a frame higher than
// wide is covered across its full width.
TEST(DiscResampling, ProjectionIsDrawnOverTheCentralSquare) {
    struct Case {
        const char* name;
        int width, height, firstColumn, lastColumn;
    } cases[] = {{"320 x 240", 320, 240, 41, 279}, {"100 x 200", 100, 200, 0, 99}};
    Matrix<float> grid(256, 256);
    for (int i = 0; i < 256 * 256; ++i) grid.data[i] = float(-1 - i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<float> picture = numbered(c.width, c.height);
        drawOverCentralSquare(grid, picture);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool drawn = y >= 1 && x >= c.firstColumn && x <= c.lastColumn;
                const double u = (x - c.width / 2.0) / c.height * 256.0 + 128.0;
                const double v = (y - c.height / 2.0) / c.height * 256.0 + 128.0;
                const float expected = drawn ? grid[int(v)][int(u)] : float(1 + y * c.width + x);
                wrong += picture[y][x] != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The projection's mean becomes 64; an image without edges projects to
// zeros, not to the NaN of 0 / 0.
TEST(DiscResampling, ProjectionIsScaledToAMeanOf64) {
    Matrix<float> disc(256, 256);
    for (int j = 0; j < 256; ++j)
        for (int i = 0; i < 256; ++i) disc[j][i] = inDisc(i, j) && i > 140 ? 1000.0f : 0.0f;
    Matrix<float> flat(256, 256);
    struct Case {
        const char* name;
        Matrix<float> grid;
        double mean;
    } cases[] = {{"a disc cut by a line", disc, 64.0}, {"no edges", flat, 0.0}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        projectDiscEdges(c.grid);
        ASSERT_EQ(c.grid.rows, 256);
        ASSERT_EQ(c.grid.cols, 256);
        double sum = 0.0;
        for (int i = 0; i < 256 * 256; ++i) {
            ASSERT_TRUE(std::isfinite(c.grid.data[i])) << i;
            ASSERT_GE(c.grid.data[i], 0.0f) << i;
            sum += c.grid.data[i];
        }
        EXPECT_NEAR(sum / 65536.0, c.mean, 1e-3);
    }
}
