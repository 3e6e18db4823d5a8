// The disc contrast of cedge, called directly: the disc's offsets and their
// order, and the contrast of every centre against sums written here.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>

#include "contrast_disc.h"

namespace {

// The contrast at (cx, cy) from the Part's loops: rows dy = -4 .. 4, within
// a row dx from left to right, over dx * dx + dy * dy <= 16.
float plainContrast(const Matrix<float>& a, int cx, int cy) {
    float q = 0.0f, r = 0.0f;
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            if (dx * dx + dy * dy > 16) continue;
            const float here = a[cy + dy][cx + dx];
            const float quarter = a[cy - dx][cx + dy] - here;
            const float half = a[cy - dy][cx - dx] - here;
            q += quarter * quarter;
            r += half * half;
        }
    }
    const double value =
        (double(std::sqrt(q / 49.0f)) * 1.4142135623730951 - double(std::sqrt(r / 49.0f))) * 3.0 +
        32.0;
    const float v = float(value);
    return v <= 0.0f ? 0.0f : v >= 255.0f ? 255.0f : v;
}

Matrix<float> randomImage(int rows, int cols, float spread, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-spread, spread);
    Matrix<float> m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.data[i] = std::round(value(random));
    return m;
}

}  // namespace

TEST(ContrastDisc, FortyNineOffsetsRowByRow) {
    std::set<std::pair<int, int>> seen;
    for (size_t k = 0; k < kContrastDisc.size(); ++k) {
        const DiscOffset o = kContrastDisc[k];
        EXPECT_LE(o.dx * o.dx + o.dy * o.dy, 16);
        EXPECT_TRUE(seen.insert({o.dy, o.dx}).second);
        if (k > 0) {
            const DiscOffset p = kContrastDisc[k - 1];
            EXPECT_TRUE(p.dy < o.dy || (p.dy == o.dy && p.dx < o.dx)) << k;
        }
    }
    EXPECT_EQ(seen.size(), 49u);
    EXPECT_EQ(kContrastDisc.front().dy, -4);
    EXPECT_EQ(kContrastDisc.back().dy, 4);
}

// textureContrast writes exactly discContrast at every centre where the disc
// fits, and that equals the plain sums; nothing else is written.
TEST(ContrastDisc, EveryCentreEqualsThePlainSums) {
    struct Case {
        const char* name;
        int rows, cols;
        float spread;
    } cases[] = {{"small values", 17, 23, 20.0f},
                 {"wide values", 13, 40, 30000.0f},
                 {"one centre", 9, 9, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix<float> a = randomImage(c.rows, c.cols, c.spread, 7);
        Matrix<float> contrast(c.rows, c.cols);
        contrast = -1.0f;
        textureContrast(a, contrast);
        int differing = 0, unwritten = 0;
        for (int y = 0; y < c.rows; ++y) {
            for (int x = 0; x < c.cols; ++x) {
                const bool centre = x >= 4 && x <= c.cols - 5 && y >= 4 && y <= c.rows - 5;
                if (!centre) {
                    unwritten += contrast[y][x] == -1.0f;
                    continue;
                }
                const float expected = plainContrast(a, x, y);
                differing += contrast[y][x] != expected || discContrast(a, x, y) != expected;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(unwritten, c.rows * c.cols - (c.rows - 8) * (c.cols - 8));
    }
}

TEST(ContrastDisc, NoCentreFitsInEightPixels) {
    for (auto [rows, cols] : {std::pair{8, 30}, std::pair{30, 8}, std::pair{3, 3}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
        Matrix<float> contrast(rows, cols);
        contrast = -1.0f;
        textureContrast(randomImage(rows, cols, 100.0f, 3), contrast);
        for (int i = 0; i < rows * cols; ++i) EXPECT_EQ(contrast.data[i], -1.0f);
    }
}
