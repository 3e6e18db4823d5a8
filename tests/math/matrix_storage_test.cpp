/*
 * Runs each test body once per element type, against the part of Matrix<T> that owns its block.
 * The tests cover how the block is laid out and aligned, what a resize, copy, fill or release does
 * to it, and how a matrix behaves when it has no block. Several tests save m.data and compare it
 * after the operation, because the address tells a reused block from a new one. Others fill the
 * block with a known non-zero value first, so that cleared and kept contents can be told apart.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "Matrix.h"
#include "matrix_test_support.h"

template <typename T>
class MatrixStorage : public ::testing::Test {};
TYPED_TEST_SUITE(MatrixStorage, MatrixElementTypes, ElementTypeName);

// The slot before data holds an address up to 40 bytes below it.
template <typename T>
void expect_aligned_block(const Matrix<T>& m) {
    // A failed ASSERT returns from this helper only, so the pointer arithmetic below is skipped
    // for a null block while the calling test runs on.
    ASSERT_NE(m.data, nullptr);
    const auto start = reinterpret_cast<std::uintptr_t>(m.data);
    EXPECT_EQ(start % 32, 0u);
    // The address is copied out bytewise, so the slot is never read through a pointer of the wrong
    // type.
    std::uintptr_t allocation = 0;
    std::memcpy(&allocation, reinterpret_cast<const unsigned char*>(m.data) - sizeof(void*),
                sizeof(void*));
    // At least 9 bytes leaves a whole 8-byte slot inside the allocation; 40 is that slot plus one
    // full alignment step of 32.
    EXPECT_GE(start - allocation, 9u);
    EXPECT_LE(start - allocation, 40u);
}

TYPED_TEST(MatrixStorage, SizedMatrixIsZeroFilledAlignedAndRowMajor) {
    using T = TypeParam;
    Matrix<T> m(2, 3);
    expect_aligned_block(m);
    EXPECT_EQ(m.getRows(), 2);
    EXPECT_EQ(m.getCols(), 3);
    EXPECT_EQ(m.getSize(), 6);
    EXPECT_EQ(m.getCount(), 6);
    EXPECT_EQ(m.getBytes(), static_cast<int>(6 * sizeof(T)));
    EXPECT_EQ(m.getByteSize(), m.getBytes());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.data[i], T(0));
    // The method at takes row then column, while operator() takes column then row. Both name
    // offset 1 * 3 + 2 = 5 here, and m[1] is the start of row 1 at offset 3.
    EXPECT_EQ(&m.at(1, 2), m.data + 5);
    EXPECT_EQ(&m(2, 1), m.data + 5);
    EXPECT_EQ(m[1], m.data + 3);
    // The temporary lives until the call returns, so its block can still be inspected.
    expect_aligned_block(Matrix<T>(1, 1));
}

TYPED_TEST(MatrixStorage, UninitialisedMatrixHasTheShapeAndAnAlignedBlock) {
    using T = TypeParam;
    // The 0x5 shape matters: it has no elements, yet it must still own a non-null aligned block.
    for (const auto& shape :
         {std::pair{4, 4}, std::pair{3, 7}, std::pair{0, 5}, std::pair{40, 30}}) {
        // Packs the shape into one number for the failure message: 3x7 shows as 307 and 40x30 as
        // 4030.
        SCOPED_TRACE(shape.first * 100 + shape.second);
        Matrix<T> m = Matrix<T>::uninitialised(shape.first, shape.second);
        expect_aligned_block(m);
        EXPECT_EQ(m.getRows(), shape.first);
        EXPECT_EQ(m.getCols(), shape.second);
        // The contents are unspecified, so the test writes over the full byte size instead of
        // reading.
        std::memset(m.data, 0x5a, m.getBytes());
    }
}

TYPED_TEST(MatrixStorage, FilledConstructorCopiesRowMajor) {
    using T = TypeParam;
    const T src[] = {1, 2, 3, 4, 5, 6};
    Matrix<T> m(3, 2, src);
    // With two columns, (0, 1) is src[1] = 2 and (2, 0) is src[4] = 5.
    EXPECT_EQ(m.at(0, 1), T(2));
    EXPECT_EQ(m.at(2, 0), T(5));
    // A null source is accepted and leaves the elements at zero.
    const Matrix<T> fromNull(2, 2, nullptr);
    EXPECT_EQ(elements_of(fromNull), std::vector<double>(4, 0.0));
}

TYPED_TEST(MatrixStorage, ResizeZeroesAndResizeKeepKeepsUnchangedShape) {
    using T = TypeParam;
    Matrix<T> m(2, 2);
    m = T(7);
    T* block = m.data;
    EXPECT_TRUE(m.resizeKeep(2, 2));
    EXPECT_EQ(m.data, block);
    EXPECT_EQ(m.at(1, 1), T(7));
    // For an unchanged shape both calls keep the block, but resize clears it where resizeKeep
    // leaves the sevens.
    EXPECT_TRUE(m.resize(2, 2));
    EXPECT_EQ(m.data, block);
    EXPECT_EQ(m.at(1, 1), T(0));

    m = T(7);
    // 1x4 has as many elements as 2x2, yet the contents are cleared: keeping depends on the shape,
    // not on the element count.
    EXPECT_TRUE(m.resizeKeep(1, 4));
    EXPECT_EQ(m.getRows(), 1);
    EXPECT_EQ(m.getCols(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.data[i], T(0));
    expect_aligned_block(m);

    // A shape without elements still counts as valid, unlike a refused one.
    EXPECT_TRUE(m.resize(0, 5));
    EXPECT_TRUE(m.isValid());
    EXPECT_EQ(m.getSize(), 0);
}

TYPED_TEST(MatrixStorage, BadSizesAreRefusedLikeAFailedAllocation) {
    using T = TypeParam;
    struct Case {
        const char* name;
        int rows;
        int cols;
    };
    // The last case gives 1073741823 * 3 = 3221225469 elements, beyond 2^31 bytes even for
    // one-byte types.
    const Case cases[] = {
        {"negative rows", -1, 5},
        {"negative cols", 3, -2},
        {"byte size beyond 2^31", INT_MAX / 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<T> m(2, 2);
        // A refused resize drops the old block but still records the requested shape, so getRows
        // may be negative while isValid is false.
        EXPECT_FALSE(m.resize(c.rows, c.cols));
        EXPECT_FALSE(m.isValid());
        EXPECT_EQ(m.getRows(), c.rows);
        EXPECT_EQ(m.getCols(), c.cols);
        Matrix<T> k(2, 2);
        EXPECT_FALSE(k.resizeKeep(c.rows, c.cols));
        EXPECT_FALSE(k.isValid());
        const Matrix<T> constructed(c.rows, c.cols);
        EXPECT_FALSE(constructed.isValid());
        const Matrix<T> unset = Matrix<T>::uninitialised(c.rows, c.cols);
        EXPECT_FALSE(unset.isValid());
        EXPECT_EQ(unset.getRows(), c.rows);
        EXPECT_EQ(unset.getCols(), c.cols);
        // Without a block, fills and additions do nothing, reductions return zero and transpose
        // reports failure. The matrix becomes usable again after a resize that succeeds.
        m = T(1);
        m += T(1);
        EXPECT_EQ(m.sum(), T(0));
        EXPECT_EQ(m.maxValue(), T(0));
        EXPECT_FALSE(m.transpose());
        EXPECT_TRUE(m.resize(1, 1));
    }
}

TYPED_TEST(MatrixStorage, CopiesAreDeepAndFollowTheSourceShape) {
    using T = TypeParam;
    const Matrix<T> src = make_matrix<T>(2, 2, {1, 2, 3, 4});
    Matrix<T> copy(src);
    EXPECT_NE(copy.data, src.data);
    EXPECT_EQ(elements_of(copy), elements_of(src));

    // The target also has four elements, so only a copied shape turns 4x1 into 2x2.
    Matrix<T> target(4, 1);
    target = src;
    EXPECT_EQ(target.getRows(), 2);
    EXPECT_EQ(target.getCols(), 2);
    EXPECT_EQ(elements_of(target), (std::vector<double>{1, 2, 3, 4}));

    Matrix<T> same(2, 2);
    T* block = same.data;
    // Assigning between equal shapes writes into the existing block, so pointers into it stay
    // usable.
    same = src;
    EXPECT_EQ(same.data, block);
    EXPECT_EQ(elements_of(same), elements_of(src));
}

TYPED_TEST(MatrixStorage, SourceWithoutBlockOrSelfLeavesTargetAlone) {
    using T = TypeParam;
    const Matrix<T> empty;
    const Matrix<T> copyOfEmpty(empty);
    EXPECT_FALSE(copyOfEmpty.isValid());
    EXPECT_EQ(copyOfEmpty.getRows(), 0);

    Matrix<T> m = make_matrix<T>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::vector<double> before = elements_of(m);
    // Assigning from a matrix without a block is ignored; it does not empty the target.
    m = empty;
    EXPECT_EQ(m.getRows(), 3);
    EXPECT_EQ(elements_of(m), before);
    Matrix<T>& alias = m;
    // Self-assignment must not clear or free the block before reading from it.
    m = alias;
    EXPECT_EQ(elements_of(m), before);
}

TYPED_TEST(MatrixStorage, ReleaseKeepsShapeAndIgnoresFills) {
    using T = TypeParam;
    Matrix<T> m(3, 4);
    m.release();
    EXPECT_FALSE(m.isValid());
    EXPECT_EQ(m.getRows(), 3);
    EXPECT_EQ(m.getCols(), 4);
    m = T(5);
    EXPECT_FALSE(m.isValid());
    // A second release is harmless. The resize that follows asks for the shape still on record, so
    // it must notice the absent block and allocate one.
    m.release();
    EXPECT_TRUE(m.resize(3, 4));
    EXPECT_EQ(m.at(2, 3), T(0));
}

TYPED_TEST(MatrixStorage, WrappedAccessIsPeriodic) {
    using T = TypeParam;
    Matrix<T> m = make_matrix<T>(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(&m.atWrap(-1, -1), &m.at(1, 2));
    EXPECT_EQ(&m.atWrap(2, 3), &m.at(0, 0));
    // -8 and -12 are exact multiples of 2 and 3, so they must wrap to 0 and not to the row or
    // column count itself.
    EXPECT_EQ(&m.atWrap(-8, -12), &m.at(0, 0));
    EXPECT_EQ(&m.atWrapRow(-1, 0), &m.at(1, 0));
    EXPECT_EQ(&m.atWrapRow(3, 2), &m.at(1, 2));
}

TYPED_TEST(MatrixStorage, FillSetsEveryElement) {
    using T = TypeParam;
    Matrix<T> m(2, 2);
    m = T(7);
    EXPECT_EQ(elements_of(m), (std::vector<double>{7, 7, 7, 7}));
}

// A fill with zero clears the block at once; every other value, -0.0 and
// NaN among them, is written element by element: each element then holds
// the value's own bits, over blocks of any length.
TYPED_TEST(MatrixStorage, FillWithZeroOrAnyOtherValueLeavesItsBitsInEveryElement) {
    using T = TypeParam;
    // In the unsigned types T(-3) wraps to a large value, for example 253 in unsigned char.
    std::vector<T> values = {T(0), T(1), T(-3)};
    if constexpr (std::is_floating_point_v<T>) {
        // -0.0 compares equal to zero but has its sign bit set, so clearing the block on a plain
        // comparison with zero would lose the sign.
        values.push_back(-T(0));
        values.push_back(std::numeric_limits<T>::quiet_NaN());
    }
    // The element counts 1, 15 and 561 are odd, so a loop that handles several elements at a time
    // has a remainder to deal with.
    for (const auto& [rows, cols] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{17, 33}}) {
        Matrix<T> m(rows, cols);
        for (const T value : values) {
            for (int i = 0; i < m.getSize(); ++i) m.data[i] = T(5);
            m = value;
            // Bytes are compared because == would accept 0.0 for -0.0 and would reject a NaN
            // against itself.
            for (int i = 0; i < m.getSize(); ++i)
                ASSERT_EQ(std::memcmp(&m.data[i], &value, sizeof(T)), 0) << rows << "x" << cols;
        }
    }
}
