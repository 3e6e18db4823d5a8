// The line-projection block transform, called directly: its shapes, its
// passes against a plain pass written here, and where lines peak.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "block_transform.h"

namespace {

// Compares the transform with a slow reference one pass at a time, then checks its padding, its
// sums and the rows where drawn lines peak. Each apply merges two by two blocks of side s into one
// of side 2s, whose row k stands for the direction (k pi + 0.5) / 2s and whose columns are offsets
// across it. Every row spreads the values of the whole block, so the rows of a finished block have
// equal sums up to rounding. The calls go setup, then apply, then image; an object that is set up
// a second time is released first.
constexpr double kPi = 3.141592653589793;

using Rows = std::vector<std::vector<float>>;

Matrix<float> imageOf(int rows, int cols, float (*value)(int r, int c)) {
    Matrix<float> m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m[r][c] = value(r, c);
    return m;
}

Matrix<float> randomImage(int rows, int cols, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 255.0f);
    Matrix<float> m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.data[i] = value(random);
    return m;
}

// One merging pass from blocks of side s, as plain as it can be written.
Matrix<float> plainPass(const Matrix<float>& in, int s) {
    Matrix<float> out(in);
    const float a = float(0.35355338 * s), h = float(0.5 * s);
    const double step = 1.0 / (2.0 * s);
    // starts[q][k] is the offset in merged row k at which the first value of quadrant q lands. For
    // s = 1 and k = 0, theta is 0.25 and the four starts are about 0.76, 0.07, 0.93 and 0.24.
    std::vector<float> starts[4];
    for (int k = 0; k < 2 * s; ++k) {
        const float theta = float((k * kPi + 0.5) * step);
        const float sn = std::sin(theta), cs = std::cos(theta);
        starts[0].push_back(h - a * sn + a * cs);
        starts[1].push_back(h - a * sn - a * cs);
        starts[2].push_back(h + a * sn + a * cs);
        starts[3].push_back(h + a * sn - a * cs);
    }
    for (int y = 0; y < in.rows; y += 2 * s) {
        for (int x = 0; x < in.cols; x += 2 * s) {
            Rows quadrant[4];
            for (int q = 0; q < 4; ++q) {
                Rows& t = quadrant[q];
                // A quadrant has s directions but the merged block needs 2s, so its rows go to the
                // even places and the odd ones are interpolated. For s = 1 the averaging loop does
                // not run and row 1 equals row 0.
                t.assign(2 * s, std::vector<float>(s, 0.0f));
                for (int r = 0; r < s; ++r)
                    for (int c = 0; c < s; ++c)
                        t[2 * r][c] = in[y + (q / 2) * s + r][x + (q % 2) * s + c];
                for (int r = 0; r <= s - 2; ++r)
                    for (int c = 0; c < s; ++c)
                        t[2 * r + 1][c] = (t[2 * r][c] + t[2 * r + 2][c]) * 0.5f;
                // The row after the last direction is direction 0 turned by pi, which is row 0
                // read backwards, hence the index s - 1 - c.
                for (int c = 0; c < s; ++c)
                    t[2 * s - 1][c] = (t[0][s - 1 - c] + t[2 * s - 2][c]) * 0.5f;
            }
            for (int k = 0; k < 2 * s; ++k) {
                // Four spare cells on each side take what falls just outside the row: a start near
                // s puts the last share at index 2s, and one rounded below zero begins at -1.
                std::vector<float> buffer(2 * s + 8, 0.0f);
                float* p = buffer.data() + 4;
                for (int q = 0; q < 4; ++q) {
                    const std::vector<float>& v = quadrant[q][k];
                    const float t = starts[q][k];
                    // Adding 2 before truncating makes this a floor for slightly negative t. For t
                    // = -0.25 it gives i0 = -1 and f = 0.75, where a bare cast would give 0 and a
                    // negative weight.
                    const int i0 = int(std::trunc(double(t) + 2.0)) - 2;
                    const float f = t - float(i0), w = 1.0f - f;
                    p[i0] += v[0] * w;
                    // Cell i0 + j gets the f share of the value before it and the w share of its
                    // own. The result is compared bit for bit, so the order of these additions
                    // must stay as it is.
                    for (int j = 1; j < s; ++j) p[i0 + j] = (v[j - 1] * f + p[i0 + j]) + v[j] * w;
                    p[i0 + s] += v[s - 1] * f;
                }
                for (int c = 0; c < 2 * s; ++c) out[y + k][x + c] = p[c];
            }
        }
    }
    return out;
}

void expectSameElements(const Matrix<float>& actual, const Matrix<float>& expected) {
    ASSERT_EQ(actual.rows, expected.rows);
    ASSERT_EQ(actual.cols, expected.cols);
    int differing = 0;
    // A NaN differs from everything, itself included, so it counts as a mismatch too.
    for (int i = 0; i < actual.getSize(); ++i) differing += actual.data[i] != expected.data[i];
    EXPECT_EQ(differing, 0);
}

float rowSum(const Matrix<float>& m, int r) {
    double sum = 0.0;
    for (int c = 0; c < m.cols; ++c) sum += m[r][c];
    return float(sum);
}

// The row holding the largest element.
int peakRow(const Matrix<float>& m) {
    int best = 0;
    // The strict comparison keeps the first of equal maxima, so a tie reports the upper row.
    for (int i = 1; i < m.getSize(); ++i)
        if (m.data[i] > m.data[best]) best = i;
    return best / m.cols;
}

}  // namespace

// Every pass equals the plain pass from the image before it, exactly, with
// and without doubling.
TEST(BlockTransform, EveryPassEqualsThePlainPass) {
    struct Case {
        const char* name;
        int rows, cols, log2Side;
        bool doubling;
    } cases[] = {{"32 x 32, L 5", 32, 32, 5, false},
                 {"20 x 37, L 4", 20, 37, 4, false},
                 {"9 x 12 doubled, L 3", 9, 12, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockTransform transform;
        transform.setup(randomImage(c.rows, c.cols, 11), c.log2Side, c.doubling);
        for (int pass = 0; pass < c.log2Side; ++pass) {
            SCOPED_TRACE(pass);
            // Image and side are read before apply because they describe the input of the pass;
            // afterwards side() has already doubled.
            const Matrix<float> before(transform.image());
            const int side = transform.side();
            transform.apply();
            EXPECT_EQ(transform.side(), 2 * side);
            expectSameElements(transform.image(), plainPass(before, side));
        }
        transform.release();
    }
}

TEST(BlockTransform, SetupPadsAndDoubles) {
    struct Case {
        const char* name;
        bool doubling;
        int rows, cols, side;
    } cases[] = {{"plain", false, 8, 4, 1}, {"doubled", true, 16, 8, 2}};
    // Values start at 1, so a padded zero cannot be mistaken for a source pixel. With L = 2 the 5
    // x 3 source pads to 8 x 4, and doubling makes that 16 x 8 with blocks of side 2 to start
    // from.
    const Matrix<float> source = imageOf(5, 3, [](int r, int c) { return float(1 + r * 3 + c); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockTransform transform;
        transform.setup(source, 2, c.doubling);
        const Matrix<float>& image = transform.image();
        ASSERT_EQ(image.rows, c.rows);
        ASSERT_EQ(image.cols, c.cols);
        EXPECT_EQ(transform.side(), c.side);
        const int scale = c.doubling ? 2 : 1;
        for (int r = 0; r < image.rows; ++r) {
            for (int col = 0; col < image.cols; ++col) {
                const int sr = r / scale, sc = col / scale;
                const float expected = sr < 5 && sc < 3 ? source[sr][sc] : 0.0f;
                EXPECT_EQ(image[r][col], expected) << r << ", " << col;
            }
        }
    }
}

TEST(BlockTransform, TwoByTwoOfOneValueBecomesTwiceIt) {
    const float v = 3.5f;
    BlockTransform transform;
    // The lambda repeats 3.5 because one that captures v would not convert to the function pointer
    // imageOf takes.
    transform.setup(imageOf(2, 2, [](int, int) { return 3.5f; }), 1, false);
    EXPECT_FALSE(transform.apply());
    const Matrix<float>& image = transform.image();
    // Starts of opposite quadrants add up to 1, so the four values leave a total weight of 2 in
    // each cell: 2 * 3.5 = 7, and 14 a row.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(image.data[i], 2.0f * v, 1e-5f) << i;
    for (int r = 0; r < 2; ++r) EXPECT_NEAR(rowSum(image, r), 4.0f * v, 1e-5f);
}

// A full line of ones: a vertical one peaks in direction row 0, a horizontal
// one in row 8, next to pi / 2; every direction keeps the line's 16.
TEST(BlockTransform, LinesPeakInTheirDirectionRow) {
    struct Case {
        const char* name;
        float (*line)(int r, int c);
        int row;
    } cases[] = {{"vertical", [](int, int c) { return c == 6 ? 1.0f : 0.0f; }, 0},
                 {"horizontal", [](int r, int) { return r == 9 ? 1.0f : 0.0f; }, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockTransform transform;
        transform.setup(imageOf(16, 16, c.line), 4, false);
        for (int pass = 0; pass < 4; ++pass) transform.apply();
        EXPECT_EQ(peakRow(transform.image()), c.row);
        for (int r = 0; r < 16; ++r) EXPECT_NEAR(rowSum(transform.image(), r), 16.0f, 1e-3f) << r;
    }
}

// A line through the centre along (sin t, cos t) peaks in the row whose
// direction (k pi + 0.5) / S is nearest t, within one row (cyclically: t +
// pi is t with the bins reversed).
TEST(BlockTransform, LineAtAnAnglePeaksNearItsDirection) {
    constexpr int kSide = 64;
    for (double degrees : {0.0, 17.0, 45.0, 80.0, 90.0, 123.0, 150.0, 171.0}) {
        SCOPED_TRACE(degrees);
        const double t = degrees * kPi / 180.0;
        Matrix<float> image(kSide, kSide);
        // Reaching 28 to either side of 32 keeps x and y within 4 to 60, so no pixel needs
        // clipping. Steps that round to the same pixel set it to 1 again instead of adding.
        for (int i = -28; i <= 28; ++i) {
            const int x = int(std::lround(32 + i * std::sin(t)));
            const int y = int(std::lround(32 + i * std::cos(t)));
            image[y][x] = 1.0f;
        }
        BlockTransform transform;
        transform.setup(image, 6, false);
        while (transform.apply()) {
        }
        // This solves (k pi + 0.5) / 64 = t for k; 90 degrees gives about 31.84.
        const double expected = (t * kSide - 0.5) / kPi;
        double off = std::fabs(peakRow(transform.image()) - expected);
        // Rows wrap around. At 0 degrees expected is about -0.16, so a peak in row 63 is 63.16
        // away directly but 0.84 the other way.
        off = std::min(off, kSide - off);
        EXPECT_LE(off, 1.0) << peakRow(transform.image()) << " for " << expected;
        transform.release();
    }
}

TEST(BlockTransform, PassesReturnTrueUntilOneBlockSpansTheWidth) {
    BlockTransform transform;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first setup" : "setup after release");
        transform.setup(randomImage(256, 256, 3 + round), 8, false);
        std::vector<bool> results;
        for (int pass = 0; pass < 8; ++pass) results.push_back(transform.apply());
        EXPECT_EQ(results, std::vector<bool>({true, true, true, true, true, true, true, false}));
        EXPECT_EQ(transform.side(), 256);
        const float total = rowSum(transform.image(), 0);
        // Steps of 51 sample six rows, from the first to the last, 255.
        for (int r = 0; r < 256; r += 51)
            EXPECT_NEAR(rowSum(transform.image(), r), total, 1e-4f * total) << r;
        transform.release();
        EXPECT_FALSE(transform.image().isValid());
    }
    // The object has just been released, so a further pass must throw. If nothing is thrown the
    // lambda returns an empty string and the comparison fails.
    EXPECT_STREQ(
        [&] {
            try {
                transform.apply();
            } catch (const char* text) {
                return text;
            }
            return "";
        }(),
        "BlockTransform::apply: more passes than the set-up allows");
}
