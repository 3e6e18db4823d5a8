/*
 * Checks the row kernels of Canny, in each build the processor can run, against Sobel derivative
 * images and a plain 64-bit direction test. The gradient kernels turn source rows or finished
 * derivatives into a magnitude row with a zero at each end and a direction row holding gx and gy
 * packed into one int. The candidate kernels then take three magnitude rows and one direction row
 * and mark local maxima above a threshold. expect_row_matches is the common check for both
 * gradient paths, while the candidate test makes up its own magnitudes and directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "canny_rows.h"
#include "filter_support.h"
#include "filter_test_support.h"
#include "sobel.h"

namespace {

// Each kernel build the processor runs, called directly.
template <typename T>
struct GradientKernels {
    const char* name;
    void (*row)(const CannyGradientRow<T>&);
    void (*cells)(const T*, const T*, int, int*, int*);
};

template <typename T>
std::vector<GradientKernels<T>> gradient_kernels() {
    using Row = void (*)(const CannyGradientRow<T>&);
    using Cells = void (*)(const T*, const T*, int, int*, int*);
    // The casts select the function for T, since each name serves both float and short.
    std::vector<GradientKernels<T>> kernels = {{"baseline",
                                                static_cast<Row>(cannyGradientRowBaseline),
                                                static_cast<Cells>(cannyGradientCellsBaseline)}};
    // The AVX2 kernels would stop the test with an illegal instruction on a processor without
    // them, so they join the list only after this check.
    if (cpu_has_avx2())
        kernels.push_back({"avx2", static_cast<Row>(cannyGradientRowAvx2),
                           static_cast<Cells>(cannyGradientCellsAvx2)});
    return kernels;
}

// A derivative truncated toward zero, saturated at the int range, NaN 0.
std::int64_t truncated(double v) {
    // NaN has to be caught first: it fails both comparisons below and would reach the integer
    // cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    // The bounds keep the cast in range: 3e9 becomes 2147483647, while -0.9 passes through and
    // truncates to 0.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483648LL;
    return static_cast<std::int64_t>(v);
}

// 0 along the row, 1 along the column, 2 rising diagonal, 3 falling, as the
// plain Canny reference decides it.
int plain_sector(std::int64_t gx, std::int64_t gy) {
    const std::int64_t ax = std::llabs(gx), ay = std::llabs(gy);
    // 13573 / 32768 is about tan 22.5 and (13573 + 65536) / 32768 about tan 67.5. For (10, 4),
    // 131072 < 135730 gives 0; (10, 5) passes neither test and gives 2, and (10, -5) gives 3. The
    // products need 64 bits for saturated derivatives.
    if (ay * 32768 < ax * 13573) return 0;
    if (ay * 32768 > ax * (13573 + 65536)) return 1;
    // Zero counts as positive here, so the pair (0, 0), which fails both strict tests above, lands
    // in sector 2.
    return (gx >= 0) == (gy >= 0) ? 2 : 3;
}

struct Unpacked {
    int gx, gy;
};
Unpacked unpack(int direction) {
    // Undoes gy * 65536 + gx for gx in -32768 .. 32767. The pair (-3, 2) packs to 131069; adding
    // 32768 and dividing gives just under 2.5, so gy is 2 and gx is 131069 - 131072 = -3. Working
    // in double keeps the addition from overflowing int.
    const int gy = static_cast<int>(std::floor((direction + 32768.0) / 65536.0));
    return {direction - gy * 65536, gy};
}

int plain_magnitude(float gx, float gy) {
    return static_cast<int>(truncated(static_cast<float>(std::fabs(gx) + std::fabs(gy))));
}
int plain_magnitude(short gx, short gy) { return std::abs(int(gx)) + std::abs(int(gy)); }

// Below 27145 a product with 79109, the larger sector factor, still fits a 32-bit int: 27145 *
// 79109 is 2147413805, and one step more overflows. A NaN fails the comparison and so makes the
// pair wide.
bool narrow_pair(float gx, float gy) { return std::fabs(gx) + std::fabs(gy) < 27145.0f; }
// Shorts are bounded one by one, not by their sum, so (20000, 20000) is narrow here but wide as
// floats.
bool narrow_pair(short gx, short gy) {
    return std::abs(int(gx)) < 27145 && std::abs(int(gy)) < 27145;
}

// Checks one row of kernel output against the derivative rows of Sobel.
template <typename T>
void expect_row_matches(const T* gx, const T* gy, int cols, const int* magnitude,
                        const int* direction, const std::string& where) {
    bool narrow = true;
    // One wide pair makes the whole row wide, and the exact derivatives are then no longer
    // demanded of any pixel in it.
    for (int x = 0; x < cols; ++x) narrow = narrow && narrow_pair(gx[x], gy[x]);
    // The magnitude row has cols + 2 entries with pixel x at x + 1; the zeros at both ends let the
    // candidate test read neighbours of the first and last pixel.
    EXPECT_EQ(magnitude[0], 0) << where;
    EXPECT_EQ(magnitude[cols + 1], 0) << where;
    int reported = 0;
    for (int x = 0; x < cols && reported < 3; ++x) {
        const std::int64_t gxi = truncated(gx[x]), gyi = truncated(gy[x]);
        const Unpacked d = unpack(direction[x]);
        const bool smallPair = (d.gx == 1 && std::abs(d.gy) <= 1) || (d.gx == 0 && d.gy == 1);
        const bool ok = magnitude[x + 1] == plain_magnitude(gx[x], gy[x]) &&
                        plain_sector(d.gx, d.gy) == plain_sector(gxi, gyi) &&
                        (narrow ? d.gx == gxi && d.gy == gyi : smallPair);
        if (!ok) {
            ++reported;
            ADD_FAILURE() << where << " x " << x << ": gx " << gx[x] << " gy " << gy[x]
                          << " magnitude " << magnitude[x + 1] << " direction (" << d.gx << ", "
                          << d.gy << ")" << (narrow ? " narrow row" : " wide row");
        }
    }
}

// Runs a row kernel down src as Canny does (three rows of horizontal taps
// per derivative taken in turn, the row below the last one row 0) and checks
// every row against Sobel's derivative images.
template <typename T>
void expect_gradient_rows_match(const GradientKernels<T>& kernel, const Matrix<T>& src,
                                const std::string& name) {
    const int rows = src.rows, cols = src.cols;
    Matrix<T> gx, gy;
    Sobel(src, gx, 1, 0, 3);
    Sobel(src, gy, 0, 1, 3);
    // Three rows per derivative, starting at zero. The slot that stands for the row above the
    // image is read as zeros in the first step.
    std::vector<T> h(6 * static_cast<size_t>(cols), T(0));
    auto slot = [&](int derivative, int i) { return &h[(3 * derivative + i % 3) * size_t(cols)]; };
    // Row 0 must be in slot 0 of both derivatives before the loop, because the step for y = 0
    // reads it as its middle row.
    cannyHorizontalRow(src[0], cols, true, slot(0, 0));
    cannyHorizontalRow(src[0], cols, false, slot(1, 0));
    // The -7 fill makes a cell the kernel fails to write show up as a mismatch.
    std::vector<int> magnitude(cols + 2, -7), direction(cols, -7);
    for (int y = 0; y < rows; ++y) {
        const int i = y + 1;
        // With four rows, y = 2 looks ahead to row 4 % 4 = 0, and y = 3 has nothing further to
        // announce and passes null.
        const T* ahead = i + 1 <= rows ? src[(i + 1) % rows] : nullptr;
        // Slots turn modulo 3: i + 1 holds the row above y, i + 2 holds row y, and slot i takes
        // the taps of the row below. At y = 0 these are slots 2, 0 and 1. Changing the order would
        // mix up rows without any index going out of range.
        kernel.row(CannyGradientRow<T>{src[i % rows], ahead, slot(0, i + 1), slot(0, i + 2),
                                       slot(0, i), slot(1, i + 1), slot(1, i + 2), slot(1, i), cols,
                                       magnitude.data(), direction.data()});
        expect_row_matches(gx[y], gy[y], cols, magnitude.data(), direction.data(),
                           name + " " + kernel.name + " row " + std::to_string(y));
    }
}

template <typename T>
void sprinkle(Matrix<T>& m, unsigned seed, const std::vector<T>& values) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> at(0, m.getSize() - 1), pick(0, int(values.size()) - 1);
    // At least one value is placed even in a 1 x 1 image; 17 x 23 gets 1 + 391 / 20 = 20 draws,
    // which may hit the same element twice.
    for (int k = 0; k < 1 + m.getSize() / 20; ++k) m.data[at(rng)] = values[pick(rng)];
}

// Shapes around the kernels' edges: one row or column, widths below, at and
// past a vector and the 256-pixel prefetch stretch, odd widths.
std::vector<ImageShape> row_kernel_shapes() {
    // A copy, since filter_shapes returns a shared constant list.
    std::vector<ImageShape> shapes = filter_shapes();
    shapes.push_back({"3x257", 3, 257});
    shapes.push_back({"4x258", 4, 258});
    shapes.push_back({"5x515", 5, 515});
    shapes.push_back({"7x601", 7, 601});
    return shapes;
}

// The cells from whole derivative images, as for apertures 5 and 7.
template <typename T>
void expect_cells_match_sobel(const GradientKernels<T>& kernel, const Matrix<T>& src,
                              const std::string& name) {
    Matrix<T> gx, gy;
    // Aperture 5 gives derivatives the row kernels do not compute, so the cell kernels are fed
    // from complete images.
    Sobel(src, gx, 1, 0, 5);
    Sobel(src, gy, 0, 1, 5);
    std::vector<int> magnitude(src.cols + 2, -7), direction(src.cols, -7);
    for (int y = 0; y < src.rows; ++y) {
        kernel.cells(gx[y], gy[y], src.cols, magnitude.data(), direction.data());
        expect_row_matches(gx[y], gy[y], src.cols, magnitude.data(), direction.data(),
                           name + " cells " + kernel.name + " row " + std::to_string(y));
    }
}

TEST(CannyRows, FloatGradientRowsAndCellsMatchSobelOnEveryKernel) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Content {
        const char* name;
        double lo, hi;
        std::vector<float> specials;
    };
    const Content contents[] = {
        {"grey values", 0, 255, {}},
        {"small fractions", -0.5, 0.5, {}},
        // |gx| + |gy| up to 16 x 1700: rows either side of the 32-bit limit.
        {"near the narrow limit", 0, 1700, {3393.0f, 3394.0f, -3393.0f}},
        {"16-bit range", 0, 65535, {}},
        {"specials", 0, 255, {inf, -inf, nan, 1e30f, -1e30f, 3e9f, 6785.0f}},
    };
    for (const GradientKernels<float>& kernel : gradient_kernels<float>())
        for (const Content& c : contents)
            for (const ImageShape& shape : row_kernel_shapes()) {
                const std::string name = std::string(c.name) + " " + shape.name;
                Matrix<float> src = random_image(shape.rows, shape.cols, 41, c.lo, c.hi);
                // Whole numbers stand for ordinary 8-bit pixels; the other contents keep their
                // fractions to exercise truncation.
                if (std::string(c.name) == "grey values")
                    for (int i = 0; i < src.getSize(); ++i) src.data[i] = std::floor(src.data[i]);
                if (!c.specials.empty()) sprinkle(src, 42, c.specials);
                expect_gradient_rows_match(kernel, src, name);
                expect_cells_match_sobel(kernel, src, name);
            }
}

TEST(CannyRows, ShortGradientRowsAndCellsMatchSobelOnEveryKernel) {
    struct Content {
        const char* name;
        double lo, hi;
    };
    // The full range wraps the 16-bit sums and passes the 32-bit limit.
    const Content contents[] = {{"0..2000", 0, 2000}, {"full range", -32768, 32767}};
    // Short derivatives come from Sobel in the same type, so kernel and expectation have to wrap
    // alike.
    for (const GradientKernels<short>& kernel : gradient_kernels<short>())
        for (const Content& c : contents)
            for (const ImageShape& shape : row_kernel_shapes()) {
                const std::string name = std::string(c.name) + " " + shape.name;
                const Matrix<short> src =
                    random_image<short>(shape.rows, shape.cols, 43, c.lo, c.hi);
                expect_gradient_rows_match(kernel, src, name);
                expect_cells_match_sobel(kernel, src, name);
            }
}

TEST(CannyRows, CandidatesMatchThePlainTestOnEveryKernel) {
    using Candidates =
        void (*)(const int*, const int*, const int*, const int*, int, int, std::uint8_t*);
    std::vector<std::pair<const char*, Candidates>> kernels = {
        {"baseline", cannyCandidatesBaseline}};
    if (cpu_has_avx2()) kernels.push_back({"avx2", cannyCandidatesAvx2});
    // One generator runs on through the kernels, so each build sees different data and is judged
    // by the plain test, not against the other build.
    std::mt19937 rng(44);
    // Few magnitudes, so that ties and values at lo are common.
    const int levels[] = {0, 49, 50, 51, 60, 60, 75, 2147483647};
    std::uniform_int_distribution<int> level(0, 7), small(-3, 3), large(-27144, 27144), kind(0, 3),
        boundary(1, 11000);
    for (auto [name, kernel] : kernels)
        for (int cols : {1, 2, 7, 15, 16, 17, 31, 33, 100, 257})
            for (int lo : {-1, 0, 50})
                for (int trial = 0; trial < 20; ++trial) {
                    std::vector<int> rows[3], direction(cols);
                    for (std::vector<int>& r : rows) {
                        // The extra cell at each end stays 0, matching the padding that
                        // expect_row_matches demands of the gradient kernels.
                        r.assign(cols + 2, 0);
                        for (int x = 1; x <= cols; ++x) r[x] = levels[level(rng)];
                    }
                    // A stretch without candidates now and then, for the skips.
                    if (trial % 4 == 0)
                        for (int x = 1; x <= cols; ++x) rows[1][x] = std::min(rows[1][x], 50);
                    std::vector<Unpacked> pairs(cols);
                    for (int x = 0; x < cols; ++x) {
                        // Small pairs, large ones, and pairs either side of
                        // tan 22.5 and tan 67.5 as the fixed-point test draws them.
                        const int k = kind(rng);
                        const int ax = boundary(rng), flip = small(rng) < 0 ? -1 : 1;
                        // For ax = 100 this is 41 and the next line gives 241. With step 0 the
                        // pairs (100, 41) and (100, 241) fall in sector 0 and on a diagonal; with
                        // step 1, 42 moves to the diagonal and 242 to sector 1.
                        const int below22 = int(std::int64_t(ax) * 13573 / 32768);
                        // At the largest ax, 11000, this is 26556, so even with the step gy stays
                        // below 27145 and fits its half of the packed int.
                        const int below67 = int(std::int64_t(ax) * 79109 / 32768);
                        const int step = trial % 2;
                        pairs[x] = k == 0   ? Unpacked{small(rng), small(rng)}
                                   : k == 1 ? Unpacked{large(rng), large(rng)}
                                   : k == 2 ? Unpacked{ax, flip * (below22 + step)}
                                            : Unpacked{flip * ax, below67 + step};
                        direction[x] = pairs[x].gy * 65536 + pairs[x].gx;
                    }
                    // The 7 is neither answer, so a cell left unwritten fails the comparison.
                    std::vector<std::uint8_t> candidate(cols, 7);
                    kernel(rows[0].data(), rows[1].data(), rows[2].data(), direction.data(), cols,
                           lo, candidate.data());
                    for (int x = 0; x < cols; ++x) {
                        const int i = x + 1, m = rows[1][i];
                        const int s = plain_sector(pairs[x].gx, pairs[x].gy);
                        bool expected;
                        if (s == 0) {
                            // The test is strict on one side only, so of two equal neighbours 60,
                            // 60 the left one is kept and the pair gives one candidate; along a
                            // column the upper one is kept.
                            expected = m > rows[1][i - 1] && m >= rows[1][i + 1];
                        } else if (s == 1) {
                            expected = m > rows[0][i] && m >= rows[2][i];
                        } else {
                            // Sector 2 compares with the upper left and lower right cells, sector
                            // 3 with the upper right and lower left. Both sides are strict, so a
                            // tie on a diagonal removes both cells.
                            const int d = s == 2 ? 1 : -1;
                            expected = m > rows[0][i - d] && m > rows[2][i + d];
                        }
                        // The threshold is strict as well: with lo = 50 a magnitude of 50 is
                        // refused and 51 can pass.
                        expected = expected && m > lo;
                        ASSERT_EQ(candidate[x], expected ? 1 : 0)
                            << name << " cols " << cols << " lo " << lo << " trial " << trial
                            << " x " << x;
                    }
                }
}

}  // namespace
