// horizontalShiftMap against a plain form that keeps all 225 accumulators.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "box_filters.h"
#include "horizontal_shift_map.h"

namespace {

// The value depends on x + shift alone along a row, so a change of shift moves the content
// sideways. A negative x + shift wraps when made unsigned, which is well defined.
Matrix<float> pattern(int rows, int cols, int shift, unsigned seed) {
    Matrix<float> m(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const unsigned h = (unsigned(x + shift) * 2654435761u) ^ (unsigned(y) * 40503u) ^ seed;
            m[y][x] = static_cast<float>((h >> 7) % 97) + 3.0f * std::sin(0.3f * (x + shift));
        }
    return m;
}

// Builds the expected map by brute force: a squared difference for each of 15 x 15 displacements,
// smoothed, then the cheapest displacement per pixel. Pixels within 7 of a border, and images with
// a side of 14 or less, keep the values of start.
Matrix<float> reference(const Matrix<float>& a, const Matrix<float>& b, const Matrix<float>& start) {
    const int rows = a.rows, cols = a.cols;
    std::vector<Matrix<float>> acc;
    for (int n = 0; n < 225; ++n) acc.emplace_back(rows, cols);
    if (rows > 14 && cols > 14) {
        for (int y = 7; y <= rows - 8; ++y)
            for (int x = 7; x <= cols - 8; ++x)
                for (int i = 0; i < 15; ++i)
                    for (int j = 0; j < 15; ++j) {
                        // Index i is the vertical displacement plus 7 and j the horizontal one.
                        // With y from 7 to rows - 8, the row y + i - 7 stays within 0 and rows -
                        // 1.
                        const float d = a[y][x] - b[y + i - 7][x + j - 7];
                        acc[i * 15 + j][y][x] = d * d;
                    }
    }
    for (Matrix<float>& m : acc)
        for (int k = 0; k < 20; ++k) lowPass(m, 3);
    Matrix<float> out = start;
    if (rows > 14 && cols > 14) {
        for (int y = 7; y <= rows - 8; ++y)
            for (int x = 7; x <= cols - 8; ++x) {
                // A pixel where no cost is below 100000 keeps j = 7, which is code 70. The
                // comparison is strict, so among equal costs the first in the order of i, then j,
                // wins.
                float best = 100000.0f;
                int bestJ = 7;
                for (int i = 0; i < 15; ++i)
                    for (int j = 0; j < 15; ++j)
                        if (acc[i * 15 + j][y][x] < best) {
                            best = acc[i * 15 + j][y][x];
                            bestJ = j;
                        }
                // The vertical displacement takes part in the search, but the code holds only the
                // horizontal one.
                out[y][x] = 10.0f * static_cast<float>(bestJ);
            }
    }
    return out;
}

}  // namespace

TEST(HorizontalShiftMap, EqualsTheFullAccumulatorScan) {
    struct Case {
        const char* name;
        int rows, cols, shift;
    } cases[] = {{"moved by 3", 30, 40, 3}, {"moved by -2", 24, 26, -2},
                 {"unmoved", 20, 20, 0},     {"14 rows: no codes", 14, 30, 1},
                 {"14 columns: no codes", 30, 14, 1}, {"15 x 15", 15, 15, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix<float> a = pattern(c.rows, c.cols, 0, 1);
        const Matrix<float> b = pattern(c.rows, c.cols, -c.shift, 1);
        Matrix<float> out(c.rows, c.cols);
        // Codes run from 0 to 140, so these negative values mark pixels that were not written.
        // Column 7 holds -8, the value checked at the end for images too small to have codes.
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) out[y][x] = -1.0f - float(x);
        const Matrix<float> expected = reference(a, b, out);
        horizontalShiftMap(a, b, out);
        int differing = 0;
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) differing += out[y][x] != expected[y][x];
        EXPECT_EQ(differing, 0);
        if (c.rows > 14 && c.cols > 14 && c.shift != 0) {
            // Since b is built with the opposite shift, a[y][x] equals b[y][x + shift], which is
            // found at j = shift + 7. A shift of 3 gives 100 and one of -2 gives 50.
            EXPECT_EQ(out[c.rows / 2][c.cols / 2], 10.0f * (c.shift + 7));
        }
        if (c.rows <= 14 || c.cols <= 14) {
            EXPECT_EQ(out[7][7], -8.0f);
        }
    }
}

TEST(HorizontalShiftMap, RefusesImagesOfOtherSizes) {
    Matrix<float> a(20, 20), b(20, 21), out(20, 20);
    EXPECT_THROW(horizontalShiftMap(a, b, out), std::string);
    EXPECT_THROW(horizontalShiftMap(a, a, b), std::string);
}
