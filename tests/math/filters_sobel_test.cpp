/*
 * Tests Sobel from the bottom up: first the taps sobelKernels builds, then sepFilter, sepFilter3
 * and Sobel against plain references that use those same taps, so the kernel tests are what
 * vouches for them. Two border rules run through everything: at size 3 Sobel follows the 3-tap
 * rule of reference_sep3, at sizes 1, 5 and 7 the band rule of reference_sep. Short images must
 * match exactly, wrap-around included, and a last test compares sepFilter3 in float bit by bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter_test_support.h"
#include "sobel.h"

namespace {

// Binomial smoothing of size - order convolved with `order` differences
// [-1, 1], built by polynomial products in doubles.
std::vector<double> reference_taps(int size, int order) {
    if (size == 1) return {1.0};
    std::vector<double> k = {1.0};
    // Multiplies the polynomial k by a + b z, which lengthens it by one tap.
    auto convolve = [&k](double a, double b) {
        std::vector<double> out(k.size() + 1, 0.0);
        for (size_t i = 0; i < k.size(); ++i) {
            out[i] += a * k[i];
            out[i + 1] += b * k[i];
        }
        k = out;
    };
    // Each step adds one tap, so size - 1 steps give size taps. For size 5 and order 1, three
    // smoothing steps give {1, 3, 3, 1} and one difference turns that into {-1, -2, 0, 2, 1}.
    for (int i = 0; i < size - order - 1; ++i) convolve(1, 1);
    for (int i = 0; i < order; ++i) convolve(-1, 1);
    return k;
}

// Widens the taps to double so that float and short kernels compare with the same expected lists.
// It also checks that the kernel is a single column.
template <typename T>
std::vector<double> taps_of(const Matrix<T>& k) {
    EXPECT_EQ(k.cols, 1);
    std::vector<double> out;
    for (int i = 0; i < k.getSize(); ++i) out.push_back(k.data[i]);
    return out;
}

// Element arithmetic of the references: doubles for float, 16-bit wrap-around
// (formed in 64 bits and reduced at the end) for short.
template <typename T>
T reduce(double v) {
    // Casting an out-of-range double straight to short would be undefined, so the value passes
    // through 64 bits and keeps its low 16: 40000 becomes 40000 - 65536 = -25536.
    if constexpr (std::is_same_v<T, short>)
        return static_cast<T>(static_cast<std::uint16_t>(static_cast<std::int64_t>(v)));
    else
        return static_cast<T>(v);
}

// 3-tap rule: end columns unfiltered, zero row above row 0, row 0 below the last row.
template <typename T>
Matrix<T> reference_sep3(const Matrix<T>& src, const Matrix<T>& kx, const Matrix<T>& ky) {
    const int rows = src.rows, cols = src.cols;
    // The horizontal pass, evaluated on demand and left unreduced: for short, wrapping once at the
    // end gives the same 16 bits as wrapping after each step. The end-column test also covers
    // images one column wide, which have no neighbours to read.
    auto h = [&](int y, int x) -> double {
        if (x == 0 || x == cols - 1) return src.at(y, x);
        return double(kx.data[0]) * src.at(y, x - 1) + double(kx.data[1]) * src.at(y, x) +
               double(kx.data[2]) * src.at(y, x + 1);
    };
    Matrix<T> out(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The zero applies to the filtered row, so it holds in the end columns as well. Below,
            // the modulo brings back row 0 after the last row; in an image of one row, that row is
            // its own lower neighbour.
            const double above = y == 0 ? 0.0 : h(y - 1, x);
            out.at(y, x) = reduce<T>(ky.data[0] * above + ky.data[1] * h(y, x) +
                                     ky.data[2] * h((y + 1) % rows, x));
        }
    return out;
}

// Band rule: bands as wide as the kernel skip the pass of that direction.
template <typename T>
Matrix<T> reference_sep(const Matrix<T>& src, const Matrix<T>& kx, const Matrix<T>& ky) {
    const int rows = src.rows, cols = src.cols, nx = kx.rows, ny = ky.rows;
    std::vector<double> h(static_cast<size_t>(rows) * cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            double v = src.at(y, x);
            // The unfiltered band is the full kernel width, not half of it. With 5 taps and 14
            // columns only columns 5 to 8 are filtered; with 10 columns 2 * 5 < 10 fails and the
            // pass is skipped altogether.
            if (2 * nx < cols && x >= nx && x < cols - nx) {
                v = 0;
                for (int i = 0; i < nx; ++i) v += double(kx.data[i]) * src.at(y, x - nx / 2 + i);
                // Reduced between the passes because the intermediate image has the element type:
                // for float this rounds, and the vertical pass starts from the rounded value.
                v = reduce<T>(v);
            }
            h[y * cols + x] = v;
        }
    Matrix<T> out(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            double v = h[y * cols + x];
            if (2 * ny < rows && y >= ny && y < rows - ny) {
                v = 0;
                for (int i = 0; i < ny; ++i)
                    v += double(ky.data[i]) * h[(y - ny / 2 + i) * cols + x];
            }
            out.at(y, x) = reduce<T>(v);
        }
    return out;
}

TEST(SobelKernels, TapsAreBinomialsTimesDifferencesAtEveryOddSize) {
    // Size 27 still allows exact comparison in float: its largest tap is 10400600, the middle
    // binomial of 26, below 2^24 = 16777216.
    for (int size = 1; size <= 27; size += 2)
        for (int order = 0; order <= 2 && order < size; ++order) {
            SCOPED_TRACE("size " + std::to_string(size) + " order " + std::to_string(order));
            Matrix<float> kx, ky;
            // The other kernel takes order 1 (or 0 when this one differentiates).
            const int other = order == 0 ? 1 : 0;
            sobelKernels(kx, ky, order, other, size);
            const int n = size == 1 && order > 0 ? 3 : size;
            EXPECT_EQ(taps_of(kx), reference_taps(n, order));
            Matrix<short> sx, sy;
            // The largest tap at size 15 is 3432, which fits in 16 bits. The orders are swapped in
            // this call so that the y kernel is tested as well.
            if (size <= 15) {
                sobelKernels(sx, sy, other, order, size);
                EXPECT_EQ(taps_of(sy), reference_taps(n, order));
            }
        }
}

TEST(SobelKernels, TableOfSmallKernels) {
    struct Case {
        const char* name;
        int dx, dy, ksize;
        std::vector<double> kx, ky;
    };
    // Size 1 with a derivative still needs 3 taps in that direction, while the other kernel stays
    // a single 1. For dxx at size 7, {1, 4, 6, 4, 1} differenced once is {-1, -3, -2, 2, 3, 1},
    // and once more {1, 2, -1, -4, -1, 2, 1}.
    const Case cases[] = {
        {"dx size 3", 1, 0, 3, {-1, 0, 1}, {1, 2, 1}},
        {"dy size 3", 0, 1, 3, {1, 2, 1}, {-1, 0, 1}},
        {"dxx size 3", 2, 0, 3, {1, -2, 1}, {1, 2, 1}},
        {"dx size 1", 1, 0, 1, {-1, 0, 1}, {1}},
        {"dx size 5", 1, 0, 5, {-1, -2, 0, 2, 1}, {1, 4, 6, 4, 1}},
        {"dyy size 5", 0, 2, 5, {1, 4, 6, 4, 1}, {1, 0, -2, 0, 1}},
        {"dx size 7", 1, 0, 7, {-1, -4, -5, 0, 5, 4, 1}, {1, 6, 15, 20, 15, 6, 1}},
        {"dxx size 7", 2, 0, 7, {1, 2, -1, -4, -1, 2, 1}, {1, 6, 15, 20, 15, 6, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<float> kx, ky;
        sobelKernels(kx, ky, c.dx, c.dy, c.ksize);
        EXPECT_EQ(taps_of(kx), c.kx);
        EXPECT_EQ(taps_of(ky), c.ky);
    }
}

TEST(SobelKernels, NormaliseFlagScalesByThePowerOfTwoOfTheSmoothing) {
    Matrix<float> kx, ky;
    // Each kernel is divided by 2 to the power size - order - 1, its number of smoothing steps: at
    // size 3 that is 2 for the derivative and 4 for the smoothing kernel, at size 5 it is 8 for
    // the derivative.
    sobelKernels(kx, ky, 1, 0, 3, true);
    EXPECT_EQ(taps_of(kx), (std::vector<double>{-0.5, 0, 0.5}));
    EXPECT_EQ(taps_of(ky), (std::vector<double>{0.25, 0.5, 0.25}));
    sobelKernels(kx, ky, 1, 0, 5, true);
    EXPECT_EQ(taps_of(kx), (std::vector<double>{-0.125, -0.25, 0, 0.25, 0.125}));
    sobelKernels(kx, ky, 1, 0, 3, false);
    EXPECT_EQ(taps_of(kx), (std::vector<double>{-1, 0, 1}));
    // 16 bits: the factor is truncated, so only a kernel without smoothing survives.
    Matrix<short> sx, sy;
    sobelKernels(sx, sy, 2, 0, 3, true);
    EXPECT_EQ(taps_of(sx), (std::vector<double>{1, -2, 1}));
    EXPECT_EQ(taps_of(sy), (std::vector<double>{0, 0, 0}));
}

TEST(SobelKernels, RefusesEvenAndOversizedApertures) {
    // 33 is odd but too large and -3 is odd but negative, so parity alone does not decide. 31,
    // tried after the loop, is the largest size accepted.
    for (int ksize : {4, 33, 0, -3, 2}) {
        SCOPED_TRACE(ksize);
        Matrix<float> kx, ky;
        EXPECT_EQ(thrown_text([&] { sobelKernels(kx, ky, 1, 0, ksize); }),
                  "The kernel size must be odd and not larger than 31");
        Matrix<short> sx, sy;
        EXPECT_EQ(thrown_text([&] { sobelKernels(sx, sy, 1, 0, ksize); }),
                  "The kernel size must be odd and not larger than 31");
    }
    Matrix<float> kx, ky;
    EXPECT_EQ(thrown_text([&] { sobelKernels(kx, ky, 1, 0, 31); }), "");
    EXPECT_EQ(kx.rows, 31);
}

TEST(SobelKernelsDeathTest, BadOrdersStopWithFileAndLine) {
    Matrix<float> kx, ky;
    // Wrong orders end the process instead of throwing, unlike wrong sizes, so they need death
    // tests. The orders -1 and 1 add up to 0, and order 3 at size 3 fails because the size must
    // exceed the order.
    EXPECT_DEATH(sobelKernels(kx, ky, -1, 1, 3), "sobel.cpp:[0-9]+: check failed: dx >= 0");
    EXPECT_DEATH(sobelKernels(kx, ky, 0, 0, 3),
                 "check failed: dx >= 0 && dy >= 0 && dx \\+ dy > 0");
    EXPECT_DEATH(sobelKernels(kx, ky, 3, 0, 3), "check failed: size > order");
}

template <typename T>
void check_filters_against_references(double tolerance) {
    struct Orders {
        int dx, dy;
    };
    for (const ImageShape& shape : filter_shapes())
        for (int ksize : {1, 3, 5, 7})
            for (Orders o : {Orders{1, 0}, Orders{0, 1}, Orders{2, 0}, Orders{1, 1}}) {
                if (ksize == 1 && o.dx + o.dy > 1) continue;
                SCOPED_TRACE(std::string(shape.name) + " ksize " + std::to_string(ksize) + " dx " +
                             std::to_string(o.dx) + " dy " + std::to_string(o.dy));
                // Large enough to force wrapping in short: the first derivative at size 3 can
                // reach 8 x 30000 = 240000.
                const double hi = std::is_same_v<T, short> ? 30000.0 : 255.0;
                const Matrix<T> src = random_image<T>(shape.rows, shape.cols, 7 + ksize, -hi, hi);
                Matrix<T> kx, ky, dst;
                sobelKernels(kx, ky, o.dx, o.dy, ksize);
                const Matrix<T> expected =
                    ksize == 3 ? reference_sep3(src, kx, ky) : reference_sep(src, kx, ky);
                Sobel(src, dst, o.dx, o.dy, ksize);
                // The sum of |a * b| over all tap pairs, times the largest sample, bounds what the
                // filter can produce; the float tolerance is relative to that bound. For short the
                // tolerance is 0.
                double weight = 0;
                for (double a : taps_of(kx))
                    for (double b : taps_of(ky)) weight += std::fabs(a * b);
                const double scale = weight * hi;
                expect_image_near(dst, expected, tolerance, scale);
                // The building blocks themselves, also at the size the other one serves.
                Matrix<T> direct;
                sepFilter(src, direct, kx, ky);
                expect_image_near(direct, reference_sep(src, kx, ky), tolerance, scale);
                if (ksize == 3) {
                    sepFilter3(src, direct, kx, ky);
                    expect_image_near(direct, expected, tolerance, scale);
                }
            }
}

TEST(Sobel, FloatFiltersEqualThePlainReferences) { check_filters_against_references<float>(1e-6); }

TEST(Sobel, ShortFiltersWrapLikeTheReferences) { check_filters_against_references<short>(0.0); }

TEST(Sobel, BorderRulesOnRampsAndConstants) {
    const int rows = 12, cols = 14;
    // Has to be constexpr: the lambdas below capture nothing, so that they convert to function
    // pointers, and they could not read a merely const float. The const int sizes have no such
    // limit.
    constexpr float c = 3.0f;
    Matrix<float> ramp(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) ramp.at(y, x) = x;
    const Matrix<float> flat = constant_image(rows, cols, c);
    struct Case {
        const char* name;
        const Matrix<float>& src;
        int dx, dy, ksize;
        float (*expected)(int y, int x);
    };
    // Interior and border values as the 3-tap and band rules give them.
    const Case cases[] = {
        {"ramp dx 3", ramp, 1, 0, 3,
         [](int y, int x) -> float {
             if (x == 0) return 0.0f;
             // The end column stays unfiltered at 13. The weights 1, 2, 1 then give 4 x 13 = 52,
             // or 3 x 13 = 39 in row 0, whose upper neighbour is zero.
             if (x == cols - 1) return (y == 0 ? 3.0f : 4.0f) * (cols - 1);
             return y == 0 ? 6.0f : 8.0f;
         }},
        {"constant dx 3", flat, 1, 0, 3,
         [](int y, int x) -> float {
             if (x == 0 || x == cols - 1) return (y == 0 ? 3.0f : 4.0f) * c;
             return 0.0f;
         }},
        {"constant dy 3", flat, 0, 1, 3,
         [](int y, int x) -> float {
             // Only row 0 differs from its neighbours, through the zero row above it. The last row
             // sees row 0 below, which is equal, so its difference cancels too.
             if (y != 0) return 0.0f;
             return x == 0 || x == cols - 1 ? c : 4.0f * c;
         }},
        {"constant dx 5", flat, 1, 0, 5,
         [](int y, int x) -> float {
             const bool edgeColumn = x < 5 || x >= cols - 5;
             // Only rows 5 and 6 get the vertical pass, whose taps add up to 16. In the inner
             // columns the horizontal differences have already cancelled to 0.
             if (y < 5 || y >= rows - 5) return edgeColumn ? c : 0.0f;
             return edgeColumn ? 16.0f * c : 0.0f;
         }},
        {"ramp dx 1", ramp, 1, 0, 1,
         [](int, int x) -> float { return x < 3 || x >= cols - 3 ? float(x) : 2.0f; }},
    };
    // The size 1 case has 3 taps in x and thus bands of 3 columns: columns 3 to 10 give (x + 1) -
    // (x - 1) = 2, the others keep x.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Matrix<float> dst;
        Sobel(k.src, dst, k.dx, k.dy, k.ksize);
        Matrix<float> expected(rows, cols);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) expected.at(y, x) = k.expected(y, x);
        expect_image_eq(dst, expected);
    }
}

TEST(Sobel, NarrowImageAtSizeFiveSkipsTheHorizontalPass) {
    const Matrix<float> src = random_image(20, 10, 3);
    Matrix<float> kx, ky, dst, vertical;
    Matrix<float> one(1, 1);
    // A single tap of 1 leaves rows unchanged, so sepFilter with it does the vertical pass alone.
    // With 10 columns and 5 taps Sobel has to give the same, while the 20 rows still leave rows 5
    // to 14 to filter.
    one.data[0] = 1;
    sobelKernels(kx, ky, 1, 0, 5);
    Sobel(src, dst, 1, 0, 5);
    sepFilter(src, vertical, one, ky);
    expect_image_eq(dst, vertical);
}

TEST(Sobel, RefusesDstThatIsSrcAndBadAperturesWithoutTouchingDst) {
    Matrix<float> src = random_image(8, 8, 1), kx, ky;
    const Matrix<float> before = src;
    sobelKernels(kx, ky, 1, 0, 3);
    EXPECT_EQ(thrown_text([&] { Sobel(src, src, 1, 0, 3); }), "Sobel: dst must not be src");
    EXPECT_EQ(thrown_text([&] { sepFilter(src, src, kx, ky); }), "sepFilter: dst must not be src");
    EXPECT_EQ(thrown_text([&] { sepFilter3(src, src, kx, ky); }),
              "sepFilter3: dst must not be src");
    expect_image_eq(src, before);
    // Shaped differently from src on purpose: the refusal has to come before dst is resized or
    // written.
    Matrix<float> dst = random_image(3, 5, 2);
    const Matrix<float> dstBefore = dst;
    for (int ksize : {4, 33}) {
        EXPECT_EQ(thrown_text([&] { Sobel(src, dst, 1, 0, ksize); }),
                  "The kernel size must be odd and not larger than 31");
        expect_image_eq(dst, dstBefore);
    }
}

TEST(Sobel, EmptySourceGivesEmptyResult) {
    for (int ksize : {3, 5}) {
        SCOPED_TRACE(ksize);
        Matrix<float> empty, dst = random_image(4, 4, 1);
        Sobel(empty, dst, 1, 0, ksize);
        EXPECT_EQ(dst.getSize(), 0);
        // An image without rows still has a width, and the result keeps it.
        Matrix<float> noRows(0, 7);
        Sobel(noRows, dst, 0, 1, ksize);
        EXPECT_EQ(dst.rows, 0);
        EXPECT_EQ(dst.cols, 7);
    }
}

}  // namespace

namespace {

// sepFilter3's rule in float, each sum formed tap by tap in order.
Matrix<float> float_rule_sep3(const Matrix<float>& src, const float* k, const float* b) {
    const int rows = src.rows, cols = src.cols;
    // The order of additions is part of the rule, since float sums depend on it: (1e8 - 1e8) + 1
    // is 1, but 1e8 + (-1e8 + 1) is 0.
    auto h = [&](int y, int x) -> float {
        if (x == 0 || x == cols - 1) return src.at(y, x);
        float sum = k[0] * src.at(y, x - 1);
        sum = sum + k[1] * src.at(y, x);
        return sum + k[2] * src.at(y, x + 1);
    };
    Matrix<float> out(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const float above = y == 0 ? 0.0f : h(y - 1, x);
            // Zero factors are multiplied out, not skipped: 0 times infinity is NaN, and -1 times
            // the zero row is -0, which can decide the sign of a zero result.
            float sum = b[0] * above;
            sum = sum + b[1] * h(y, x);
            out.at(y, x) = sum + b[2] * h((y + 1) % rows, x);
        }
    return out;
}

}  // namespace

// Fractional samples with infinities and NaNs among them: every element has
// the bits of the rule (any NaN where the rule gives one).
TEST(Sobel, SepFilter3GivesTheBitsOfItsRuleInFloat) {
    // Three taps for x, then three for y. The last set has fractional taps, so its products and
    // sums round.
    const float kernels[][6] = {
        {-1, 0, 1, 1, 2, 1}, {1, 2, 1, -1, 0, 1}, {0.3f, -1.7f, 2.1f, 1.1f, 0.0f, -0.6f}};
    const int shapes[][2] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {37, 53}, {9, 300}};
    unsigned seed = 60;
    for (const auto& shape : shapes)
        for (const auto& t : kernels) {
            SCOPED_TRACE(std::to_string(shape[0]) + " x " + std::to_string(shape[1]));
            Matrix<float> src = random_image<float>(shape[0], shape[1], seed++, -1000.0, 1000.0);
            // Of these shapes only 37 x 53 and 9 x 300 are large enough. Element 7 lies in row 0,
            // so its infinity is read again as the row below the last one, where the NaN sits.
            if (src.getSize() > 20) {
                src.data[7] = INFINITY;
                src.data[src.getSize() / 2] = -INFINITY;
                src.data[src.getSize() - 3] = std::nanf("");
            }
            Matrix<float> kx(3, 1), ky(3, 1), dst;
            for (int i = 0; i < 3; ++i) {
                kx.data[i] = t[i];
                ky.data[i] = t[3 + i];
            }
            sepFilter3(src, dst, kx, ky);
            const Matrix<float> expected = float_rule_sep3(src, t, t + 3);
            for (int i = 0; i < src.getSize(); ++i) {
                const float got = dst.data[i], want = expected.data[i];
                // Sign and payload of a NaN are not part of the rule, so only being NaN is
                // compared.
                if (std::isnan(want)) {
                    EXPECT_TRUE(std::isnan(got)) << i;
                    continue;
                }
                std::uint32_t a, b;
                // Copies the bits out without breaking aliasing rules. Compared as integers, +0
                // and -0 differ, which a float comparison would miss.
                std::memcpy(&a, &got, 4);
                std::memcpy(&b, &want, 4);
                EXPECT_EQ(a, b) << "element " << i << ": " << got << " against " << want;
            }
        }
}
