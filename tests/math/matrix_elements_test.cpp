/*
 * Checks element-wise arithmetic, reductions and transposition of Matrix, mostly through typed
 * tests that run once for each type in MatrixElementTypes. The typed tests build small matrices
 * with make_matrix, apply an operation and compare the row-major contents through elements_of,
 * which yields doubles, so one expected list serves the integer and floating types. Type-dependent
 * results are separated with if constexpr. A final untyped table pins down wrapping, signedness
 * and truncation for named element types, where the expected number differs from type to type.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "Matrix.h"
#include "matrix_test_support.h"

// Holds no state: the template only carries the element type, which each test reads as TypeParam.
template <typename T>
class MatrixElements : public ::testing::Test {};
TYPED_TEST_SUITE(MatrixElements, MatrixElementTypes, ElementTypeName);

TYPED_TEST(MatrixElements, ReductionsScanEveryElement) {
    using T = TypeParam;
    const Matrix<T> m = make_matrix<T>(1, 3, {3, 9, 2});
    EXPECT_EQ(m.maxValue(), T(9));
    EXPECT_EQ(m.minValue(), T(2));
    EXPECT_EQ(m.sum(), T(14));
    // Unsigned types skip this part because -3 would wrap to a large positive value. With only
    // negative elements, a maximum that started from 0 instead of from an element would give 0
    // rather than -1.
    if constexpr (std::is_signed_v<T>) {
        const Matrix<T> negative = make_matrix<T>(1, 3, {-3, -1, -2});
        EXPECT_EQ(negative.maxValue(), T(-1));
        EXPECT_EQ(negative.minValue(), T(-3));
        EXPECT_EQ(negative.sum(), T(-6));
    }
    // Without elements there is no true maximum or minimum, and the agreed answer for all three
    // reductions is 0.
    const Matrix<T> none;
    EXPECT_EQ(none.maxValue(), T(0));
    EXPECT_EQ(none.minValue(), T(0));
    EXPECT_EQ(none.sum(), T(0));
    // A shape with columns but no rows also counts as empty, so the element count decides and not
    // a single dimension.
    const Matrix<T> noElements(0, 4);
    EXPECT_EQ(noElements.maxValue(), T(0));
}

TYPED_TEST(MatrixElements, MatrixOperatorsCombineByStorageOrderWhenCountsMatch) {
    using T = TypeParam;
    Matrix<T> target = make_matrix<T>(2, 3, {1, 2, 3, 4, 5, 6});
    // A 3 x 2 operand meets a 2 x 3 target. Both hold 6 elements, so they pair up by position in
    // storage, not by row and column: the last pair is 6 + 2 = 8.
    const Matrix<T> transposedShape = make_matrix<T>(3, 2, {1, 1, 1, 1, 1, 2});
    target += transposedShape;
    EXPECT_EQ(elements_of(target), (std::vector<double>{2, 3, 4, 5, 6, 8}));
    target -= transposedShape;
    EXPECT_EQ(elements_of(target), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    // Four elements against six, and then none against six: the operators leave the target as it
    // was and do not throw.
    const Matrix<T> wrongCount(2, 2);
    target += wrongCount;
    target *= Matrix<T>();
    EXPECT_EQ(elements_of(target), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    Matrix<T> twos(2, 2);
    twos = T(2);
    Matrix<T> threes(2, 2);
    threes = T(3);
    twos *= threes;
    EXPECT_EQ(elements_of(twos), (std::vector<double>{6, 6, 6, 6}));
    // Source and target are the same object here. Each element must be read before its own slot is
    // overwritten, giving 6 + 6 = 12.
    twos += twos;
    EXPECT_EQ(elements_of(twos), (std::vector<double>{12, 12, 12, 12}));
}

TYPED_TEST(MatrixElements, ValueOperatorsApplyToEveryElement) {
    using T = TypeParam;
    Matrix<T> m = make_matrix<T>(1, 2, {4, 8});
    m += T(2);
    EXPECT_EQ(elements_of(m), (std::vector<double>{6, 10}));
    // The steps chain on one matrix: 6 and 10 become 5 and 9, then 10 and 18. Dividing by 4 then
    // gives 2.5 and 4.5, which integer types truncate to 2 and 4.
    m -= T(1);
    m *= T(2);
    EXPECT_EQ(elements_of(m), (std::vector<double>{10, 18}));
    m /= T(4);
    if constexpr (std::is_floating_point_v<T>)
        EXPECT_EQ(elements_of(m), (std::vector<double>{2.5, 4.5}));
    else
        EXPECT_EQ(elements_of(m), (std::vector<double>{2, 4}));
    // Value operators on an empty matrix do nothing; in particular they must not allocate a block.
    Matrix<T> none;
    none += T(1);
    none /= T(2);
    EXPECT_FALSE(none.isValid());
}

TYPED_TEST(MatrixElements, IntegerDivisionByZeroThrowsInsteadOfTrapping) {
    using T = TypeParam;
    Matrix<T> m = make_matrix<T>(1, 2, {4, 8});
    // Integer division by zero is undefined in C++, so the operator has to test the divisor
    // itself. The thrown type is a plain const char*, which a handler for std::exception would not
    // catch.
    if constexpr (std::is_integral_v<T>) {
        EXPECT_THROW(m /= T(0), const char*);
        // The unchanged elements show that the divisor is tested before the first write.
        EXPECT_EQ(elements_of(m), (std::vector<double>{4, 8}));
    } else {
        // Floating types follow IEEE rules instead: 4 / 0 is infinity and nothing is thrown.
        m /= T(0);
        EXPECT_TRUE(std::isinf(static_cast<double>(m.data[0])));
    }
}

TYPED_TEST(MatrixElements, TransposeExchangesShapeAndReplacesBlock) {
    using T = TypeParam;
    Matrix<T> m = make_matrix<T>(2, 3, {1, 2, 3, 4, 5, 6});
    // Kept only to compare addresses; nothing may be read through it once transpose has replaced
    // the block.
    const T* before = m.data;
    ASSERT_TRUE(m.transpose());
    EXPECT_EQ(m.getRows(), 3);
    EXPECT_EQ(m.getCols(), 2);
    EXPECT_NE(m.data, before);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data) % 32, 0u);
    // Element (r, c) moves to (c, r), so the old columns 1 4, 2 5 and 3 6 become the rows.
    EXPECT_EQ(elements_of(m), (std::vector<double>{1, 4, 2, 5, 3, 6}));

    Matrix<T> none;
    EXPECT_FALSE(none.transpose());
}

TYPED_TEST(MatrixElements, TransposeHandlesPartialTiles) {
    using T = TypeParam;
    // Both sizes are one more than a multiple of 8, so square tiles of 2, 4 or 8 leave a remainder
    // in both directions. The values run from 0 to 8 * 17 + 16 = 152, distinct and within unsigned
    // char.
    const int rows = 9, cols = 17;
    Matrix<T> m(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m.at(r, c) = static_cast<T>(r * cols + c);
    ASSERT_TRUE(m.transpose());
    ASSERT_EQ(m.getRows(), cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) ASSERT_EQ(m.at(c, r), static_cast<T>(r * cols + c));
}

// Element arithmetic in the element type: wrapping, signedness, truncation.
TEST(MatrixIntegerArithmetic, WrapsAndComparesInTheElementType) {
    // The work sits in a function so that it runs inside the loop, under its own trace. A double
    // holds every 32-bit int exactly, so one result type serves the whole table.
    struct Case {
        const char* name;
        std::function<double()> actual;
        double expected;
    };
    // Results are reduced to the element type: four 200s make 800, and 800 - 3 * 256 = 32; 30000 +
    // 30000 - 65536 = -5536. Signedness decides comparison and division: the bits of -7 read as
    // unsigned short are 65529, and half of that is 32764, while the signed -7 / 2 truncates to
    // -3. Dividing the smallest short or int by -1 has no representable result and is expected to
    // return the same value.
    const Case cases[] = {
        {"uchar sum of four 200s", [] { Matrix<unsigned char> m(2, 2); m = 200; return double(m.sum()); }, 32},
        {"uchar sum of 256 ones", [] { Matrix<unsigned char> m(16, 16); m = 1; return double(m.sum()); }, 0},
        {"short sum 30000 + 30000", [] { Matrix<short> m(1, 2); m = 30000; return double(m.sum()); }, -5536},
        {"ushort sum 40000 + 40000", [] { Matrix<unsigned short> m(1, 2); m = 40000; return double(m.sum()); }, 14464},
        {"int max + 1", [] { Matrix<int> m(1, 1); m = INT_MAX; m += 1; return double(m.data[0]); }, INT_MIN},
        {"uchar 16 * 16", [] { Matrix<unsigned char> m(1, 1); m = 16; m *= 16; return double(m.data[0]); }, 0},
        {"uchar 5 - 10", [] { Matrix<unsigned char> m(1, 1); m = 5; m -= 10; return double(m.data[0]); }, 251},
        {"short 32767 + 1", [] { Matrix<short> m(1, 1); m = 32767; m += 1; return double(m.data[0]); }, -32768},
        {"ushort 65535 + 1", [] { Matrix<unsigned short> m(1, 1); m = 65535; m += 1; return double(m.data[0]); }, 0},
        {"ushort 300 * 300", [] { Matrix<unsigned short> m(1, 1); m = 300; m *= m; return double(m.data[0]); }, 90000 % 65536},
        {"uchar max of 200 and 10", [] { auto m = make_matrix<unsigned char>(1, 2, {200, 10}); return double(m.maxValue()); }, 200},
        {"short max of -5 and 3", [] { auto m = make_matrix<short>(1, 2, {-5, 3}); return double(m.maxValue()); }, 3},
        {"ushort max of bits of -5 and 3", [] { Matrix<unsigned short> m(1, 2); m.data[0] = static_cast<unsigned short>(-5); m.data[1] = 3; return double(m.maxValue()); }, 65531},
        {"int min of -5 and 3", [] { auto m = make_matrix<int>(1, 2, {-5, 3}); return double(m.minValue()); }, -5},
        {"int 7 / 2", [] { auto m = make_matrix<int>(1, 1, {7}); m /= 2; return double(m.data[0]); }, 3},
        {"int -7 / 2", [] { auto m = make_matrix<int>(1, 1, {-7}); m /= 2; return double(m.data[0]); }, -3},
        {"short -7 / 2", [] { auto m = make_matrix<short>(1, 1, {-7}); m /= 2; return double(m.data[0]); }, -3},
        {"ushort bits of -7 / 2", [] { Matrix<unsigned short> m(1, 1); m.data[0] = static_cast<unsigned short>(-7); m /= 2; return double(m.data[0]); }, 32764},
        {"short -32768 / -1", [] { auto m = make_matrix<short>(1, 1, {-32768}); m /= -1; return double(m.data[0]); }, -32768},
        {"int min / -1", [] { Matrix<int> m(1, 1); m = INT_MIN; m /= -1; return double(m.data[0]); }, INT_MIN},
        {"int 6 / -1", [] { auto m = make_matrix<int>(1, 1, {6}); m /= -1; return double(m.data[0]); }, -6},
        {"double 7 / 2", [] { auto m = make_matrix<double>(1, 1, {7}); m /= 2; return m.data[0]; }, 3.5},
        {"float 1 / 3 by reciprocal", [] { auto m = make_matrix<float>(1, 1, {1}); m /= 3; return double(m.data[0]); }, double(1.0f / 3.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual(), c.expected);
    }
}
