// The 4 x 4 inverse kernels and the 4 x 4 inverse give, bit for bit, what
// the plain scalar adjugate below gives, over millions of random matrices
// mixed with zeros of both signs, infinities, NaNs, denormals and extremes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "Matrix.h"
#include "matrix_algebra.h"
#include "matrix_test_support.h"
#include "rng.h"

namespace {

// The scalar kernel: cofactors from the 2 x 2 minors of the upper (s) and the
// lower (c) pair of rows, determinant along the first row, one reciprocal.
template <typename T>
int reference_invert4x4(const T* a, T* dst) {
    const T s0 = a[0] * a[5] - a[4] * a[1];
    const T s1 = a[0] * a[6] - a[4] * a[2];
    const T s2 = a[0] * a[7] - a[4] * a[3];
    const T s3 = a[1] * a[6] - a[5] * a[2];
    const T s4 = a[1] * a[7] - a[5] * a[3];
    const T s5 = a[2] * a[7] - a[6] * a[3];
    const T c0 = a[8] * a[13] - a[12] * a[9];
    const T c1 = a[8] * a[14] - a[12] * a[10];
    const T c2 = a[8] * a[15] - a[12] * a[11];
    const T c3 = a[9] * a[14] - a[13] * a[10];
    const T c4 = a[9] * a[15] - a[13] * a[11];
    const T c5 = a[10] * a[15] - a[14] * a[11];
    T adj[16];
    adj[0] = a[5] * c5 - a[6] * c4 + a[7] * c3;
    adj[1] = -a[1] * c5 + a[2] * c4 - a[3] * c3;
    adj[2] = a[13] * s5 - a[14] * s4 + a[15] * s3;
    adj[3] = -a[9] * s5 + a[10] * s4 - a[11] * s3;
    adj[4] = -a[4] * c5 + a[6] * c2 - a[7] * c1;
    adj[5] = a[0] * c5 - a[2] * c2 + a[3] * c1;
    adj[6] = -a[12] * s5 + a[14] * s2 - a[15] * s1;
    adj[7] = a[8] * s5 - a[10] * s2 + a[11] * s1;
    adj[8] = a[4] * c4 - a[5] * c2 + a[7] * c0;
    adj[9] = -a[0] * c4 + a[1] * c2 - a[3] * c0;
    adj[10] = a[12] * s4 - a[13] * s2 + a[15] * s0;
    adj[11] = -a[8] * s4 + a[9] * s2 - a[11] * s0;
    adj[12] = -a[4] * c3 + a[5] * c1 - a[6] * c0;
    adj[13] = a[0] * c3 - a[1] * c1 + a[2] * c0;
    adj[14] = -a[12] * s3 + a[13] * s1 - a[14] * s0;
    adj[15] = a[8] * s3 - a[9] * s1 + a[10] * s0;
    const T det = a[0] * adj[0] + a[1] * adj[4] + a[2] * adj[8] + a[3] * adj[12];
    if (det == 0) return 0;
    const T r = T(1) / det;
    for (int i = 0; i < 16; ++i) dst[i] = adj[i] * r;
    return 1;
}

template <typename T>
using Bits = std::conditional_t<std::is_same_v<T, double>, std::uint64_t, std::uint32_t>;

template <typename T>
Bits<T> bits_of(T x) {
    Bits<T> b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

template <typename T>
T from_bits(Bits<T> b) {
    T x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Draws matrix elements: mostly ordinary values over a wide exponent range,
// the rest special values, small integers (exact cancellations, singular
// matrices) and raw bit patterns (NaN payloads, denormals).
template <typename T>
class ElementSource {
public:
    explicit ElementSource(std::uint32_t seed) { rngSeed(rng_, seed); }

    std::uint32_t next() { return rngNext(rng_); }

    T element(int style) {
        const std::uint32_t u = next();
        switch (style) {
            case 0:
                return ordinary(u, 8);
            case 1:
                return static_cast<T>(static_cast<int>(u % 7) - 3);
            case 2:
                return (u & 3) == 0 ? special(next()) : ordinary(u, 8);
            case 3:
                return ordinary(u, std::numeric_limits<T>::max_exponent - 1);
            default:
                return raw();
        }
    }

private:
    // Uniform mantissa, exponent in -range..range, random sign.
    T ordinary(std::uint32_t u, int range) {
        const T mantissa = static_cast<T>(1.0 + (next() >> 8) * (1.0 / 16777216.0));
        const int exponent = static_cast<int>(u % (2 * range + 1)) - range;
        const T v = std::ldexp(mantissa, exponent);
        return (u >> 31) ? -v : v;
    }

    T special(std::uint32_t u) {
        using Limits = std::numeric_limits<T>;
        const T values[] = {T(0),
                            -T(0),
                            Limits::infinity(),
                            -Limits::infinity(),
                            Limits::quiet_NaN(),
                            -Limits::quiet_NaN(),
                            Limits::denorm_min(),
                            -Limits::denorm_min(),
                            Limits::min() / 3,
                            Limits::min(),
                            Limits::max(),
                            -Limits::max(),
                            Limits::epsilon(),
                            T(1),
                            T(-1),
                            std::sqrt(Limits::max())};
        return values[u % (sizeof values / sizeof values[0])];
    }

    T raw() {
        Bits<T> b = next();
        if constexpr (sizeof(T) == 8) b = (b << 32) | next();
        return from_bits<T>(b);
    }

    RngState rng_;
};

template <typename T>
int invert4x4_of(const T* src, T* dst) {
    if constexpr (std::is_same_v<T, double>)
        return invert4x4(src, dst);
    else
        return invert4x4F(src, dst);
}

// Bitwise equality of 16 elements, any NaN matching any NaN (the sign and
// payload of a NaN result are not fixed: they follow the compiler's operand
// order); the first difference as text.
template <typename T>
std::string first_difference(const T* expected, const T* actual) {
    for (int i = 0; i < 16; ++i)
        if (bits_of(expected[i]) != bits_of(actual[i]) &&
            !(std::isnan(expected[i]) && std::isnan(actual[i])))
            return "element " + std::to_string(i) + ": expected " + std::to_string(expected[i]) +
                   " (bits " + std::to_string(bits_of(expected[i])) + "), got " +
                   std::to_string(actual[i]) + " (bits " + std::to_string(bits_of(actual[i])) + ")";
    return "";
}

template <typename T>
std::string describe(const T* a) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += std::to_string(bits_of(a[i])) + (i < 15 ? "," : "");
    return text;
}

// One matrix style per element draw, or per matrix; rows copied from other
// rows and zero rows make exactly singular matrices.
template <typename T>
void draw_matrix(ElementSource<T>& source, T* a) {
    const std::uint32_t shape = source.next();
    const int matrixStyle = static_cast<int>(shape % 6);
    for (int i = 0; i < 16; ++i)
        a[i] = source.element(matrixStyle == 5 ? static_cast<int>(source.next() % 5) : matrixStyle);
    if ((shape >> 8) % 8 == 0) {
        const int from = static_cast<int>((shape >> 12) % 4);
        const int to = static_cast<int>((shape >> 14) % 4);
        std::memcpy(a + 4 * to, a + 4 * from, 4 * sizeof(T));
    } else if ((shape >> 8) % 8 == 1) {
        const int row = static_cast<int>((shape >> 12) % 4);
        for (int c = 0; c < 4; ++c) a[4 * row + c] = (shape >> (16 + c)) & 1 ? -T(0) : T(0);
    }
}

}  // namespace

template <typename T>
class Invert4x4Bits : public ::testing::Test {};
using KernelTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(Invert4x4Bits, KernelTypes, ElementTypeName);

TYPED_TEST(Invert4x4Bits, KernelMatchesTheScalarFormBitForBit) {
    using T = TypeParam;
    ElementSource<T> source(20240601u + sizeof(T));
    constexpr int kMatrices = 2000000;
    int singular = 0;
    for (int n = 0; n < kMatrices; ++n) {
        alignas(32) T a[16], expected[16], actual[16];
        draw_matrix(source, a);
        for (int i = 0; i < 16; ++i) expected[i] = actual[i] = from_bits<T>(Bits<T>(0x5a5a5a5a));
        const int expectedResult = reference_invert4x4(a, expected);
        const int result = invert4x4_of(a, actual);
        singular += expectedResult == 0;
        ASSERT_EQ(result, expectedResult) << "matrix " << describe(a);
        const std::string difference = first_difference(expected, actual);
        ASSERT_EQ(difference, "") << "matrix " << describe(a);
    }
    // The draws reach both outcomes often.
    EXPECT_GT(singular, kMatrices / 20);
    EXPECT_LT(singular, kMatrices / 2);
}

TYPED_TEST(Invert4x4Bits, InPlaceKernelMatchesTheScalarForm) {
    using T = TypeParam;
    ElementSource<T> source(777u + sizeof(T));
    for (int n = 0; n < 100000; ++n) {
        T a[16], expected[16];
        draw_matrix(source, a);
        std::memcpy(expected, a, sizeof a);
        const int expectedResult = reference_invert4x4(a, expected);
        ASSERT_EQ(invert4x4_of(a, a), expectedResult);
        ASSERT_EQ(first_difference(expected, a), "");
    }
}

// The Matrix result holds the kernel's bits, or the identity when singular.
TYPED_TEST(Invert4x4Bits, InverseMatchesTheScalarFormOrIsTheIdentity) {
    using T = TypeParam;
    ElementSource<T> source(99u + sizeof(T));
    Matrix<T> m(4, 4);
    for (int n = 0; n < 200000; ++n) {
        draw_matrix(source, m.data);
        T expected[16];
        if (!reference_invert4x4(m.data, expected))
            for (int i = 0; i < 16; ++i) expected[i] = i % 5 == 0 ? T(1) : T(0);
        const Matrix<T> inv = inverse(m);
        ASSERT_EQ(inv.rows, 4);
        ASSERT_EQ(inv.cols, 4);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(inv.data) % 32, 0u);
        ASSERT_EQ(first_difference(expected, inv.data), "") << "matrix " << describe(m.data);
    }
}
