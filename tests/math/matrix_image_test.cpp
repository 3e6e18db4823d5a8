/*
 * Checks the geometric rearrangements, shears, circular mask and smoothing filters of Matrix for
 * each type in MatrixElementTypes. Rearrangements, shears and the mask are compared with
 * hand-written element lists. The filters are compared with slow reference versions that read an
 * untouched source and write a separate matrix, so an already filtered neighbour cannot leak into
 * a later window. Where a filter works in place, the expected matrix has to be computed before the
 * call. Integer results must match exactly, while floating types get a small tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

#include "Matrix.h"
#include "matrix_test_support.h"

template <typename T>
class MatrixImage : public ::testing::Test {};
TYPED_TEST_SUITE(MatrixImage, MatrixElementTypes, ElementTypeName);

namespace {

// A matrix written as a literal: values are row by row and must number rows * cols. They are
// doubles so that one table serves all element types and compares directly with elements_of.
struct Shape {
    int rows;
    int cols;
    std::vector<double> values;
};

// A matrix whose values stay within every element type and vary enough to
// catch index mistakes.
template <typename T>
Matrix<T> test_image(int rows, int cols, int seed) {
    Matrix<T> m(rows, cols);
    // Results lie in 0 to 96. As 97 is prime, any 97 consecutive elements differ, and the seed
    // shifts the sequence: seed 1 starts 11, 48, 85, 25.
    for (int i = 0; i < rows * cols; ++i) m.data[i] = static_cast<T>((i * 37 + seed * 11) % 97);
    return m;
}

// Plain references for the 3 x 3 means: the nine values summed in a wide
// type; double values truncated first; the 8- and 16-bit types round.
template <typename T>
double reference_term(T v) {
    return std::is_same_v<T, double> ? std::trunc(static_cast<double>(v)) : static_cast<double>(v);
}

// Divides what remains of a window sum after the dropped part is taken off. The rounding term is
// added whatever the sign, and only for the types narrower than int: a sum of 14 gives (14 + 4) /
// 9 = 2, 13 gives 17 / 9 = 1, and -14 gives -10 / 9 = -1. For int, -10 / 9 truncates to -1 with no
// term added. The float branch knows only the counts 9 and 7.
template <typename T>
T reference_mean(double sum, double dropped, int count, double rounding) {
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(sum - dropped) * (count == 9 ? 1.0f / 9.0f : 1.0f / 7.0f);
    else if constexpr (std::is_same_v<T, double>)
        return (sum - dropped) * (1.0 / count);
    else if constexpr (std::is_same_v<T, int>)
        return static_cast<T>(static_cast<long long>(sum - dropped) / count);
    else
        return static_cast<T>(static_cast<long long>(sum - dropped + rounding) / count);
}

// Writes interior elements only, so the outer ring keeps what the Matrix constructor left there;
// box3 is expected to give zeros at those places. With fewer than three rows or columns the loops
// do not run at all.
template <typename T>
Matrix<T> reference_box3(const Matrix<T>& src) {
    Matrix<T> out(src.rows, src.cols);
    for (int r = 1; r < src.rows - 1; ++r)
        for (int c = 1; c < src.cols - 1; ++c) {
            double sum = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) sum += reference_term(src.at(r + dr, c + dc));
            out.at(r, c) = reference_mean<T>(sum, 0, 9, 4);
        }
    return out;
}

template <typename T>
Matrix<T> reference_trimmed_mean(const Matrix<T>& src) {
    // Starting from a copy leaves the outer ring at its source values, unlike reference_box3.
    Matrix<T> out(src);
    for (int r = 1; r < src.rows - 1; ++r)
        for (int c = 1; c < src.cols - 1; ++c) {
            std::vector<double> v;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) v.push_back(reference_term(src.at(r + dr, c + dc)));
            // After sorting, the smallest and largest terms stand at the two ends. Exactly one of
            // each is dropped even when values repeat, so seven terms always remain.
            std::sort(v.begin(), v.end());
            double sum = 0;
            for (double x : v) sum += x;
            out.at(r, c) = reference_mean<T>(sum, v.front() + v.back(), 7, 3);
        }
    return out;
}

// Window mean along each row, recomputed from scratch at every position.
template <typename T>
Matrix<T> reference_box_rows(const Matrix<T>& src, int radius) {
    // The copy supplies the first and last radius columns, where a full window does not fit.
    Matrix<T> out(src);
    // The weight is a float for every element type, double included. Integer results are compared
    // exactly, so the float product followed by truncation is part of the expected behaviour and
    // must not become an integer division.
    const float weight = 1.0f / static_cast<float>(2 * radius + 1);
    for (int r = 0; r < src.rows; ++r)
        for (int c = radius; c < src.cols - radius; ++c) {
            double sum = 0;
            for (int k = -radius; k <= radius; ++k) sum += static_cast<double>(src.at(r, c + k));
            if constexpr (std::is_floating_point_v<T>)
                out.at(r, c) = static_cast<T>(sum) * static_cast<T>(weight);
            else
                out.at(r, c) = static_cast<T>(static_cast<float>(sum) * weight);
        }
    return out;
}

// An ASSERT failure leaves only this helper, not the calling test. The shapes are checked first so
// that the loop indexes both blocks within the same element count. A tolerance of 0 demands
// equality.
template <typename T>
void expect_matrix_near(const Matrix<T>& actual, const Matrix<T>& expected, double tolerance) {
    ASSERT_EQ(actual.getRows(), expected.getRows());
    ASSERT_EQ(actual.getCols(), expected.getCols());
    for (int i = 0; i < expected.getSize(); ++i)
        ASSERT_NEAR(static_cast<double>(actual.data[i]), static_cast<double>(expected.data[i]), tolerance)
            << "element " << i;
}

template <typename T>
double mean_tolerance() {
    return std::is_floating_point_v<T> ? 1e-4 : 0.0;
}

}  // namespace

TYPED_TEST(MatrixImage, RearrangementsMoveElementsAsDescribed) {
    using T = TypeParam;
    // Declared inside the test because the operation takes a Matrix of the current element type.
    struct Case {
        const char* name;
        Shape input;
        std::function<bool(Matrix<T>&)> op;
        Shape expected;
    };
    const Shape m23{2, 3, {1, 2, 3, 4, 5, 6}};
    // With an odd count the halves exclude the last row or column, which stays in place: 1 2 3 4 5
    // becomes 3 4 1 2 5. A positive rotateRows count moves elements to the left, a negative one to
    // the right, and whole turns cancel: 6 on four columns acts as 6 - 4 = 2. Each row wraps
    // within itself.
    const Case cases[] = {
        {"flipHorizontal", {1, 3, {1, 2, 3}}, [](Matrix<T>& m) { return m.flipHorizontal(); }, {1, 3, {3, 2, 1}}},
        {"flipVertical", {3, 2, {1, 2, 3, 4, 5, 6}}, [](Matrix<T>& m) { return m.flipVertical(); }, {3, 2, {5, 6, 3, 4, 1, 2}}},
        {"rotate90cw", m23, [](Matrix<T>& m) { return m.rotate90cw(); }, {3, 2, {4, 1, 5, 2, 6, 3}}},
        {"rotate90ccw", m23, [](Matrix<T>& m) { return m.rotate90ccw(); }, {3, 2, {3, 6, 2, 5, 1, 4}}},
        {"rotate180", m23, [](Matrix<T>& m) { return m.rotate180(); }, {2, 3, {6, 5, 4, 3, 2, 1}}},
        {"swapHalvesHorizontal odd", {1, 5, {1, 2, 3, 4, 5}}, [](Matrix<T>& m) { return m.swapHalvesHorizontal(); }, {1, 5, {3, 4, 1, 2, 5}}},
        {"swapHalvesVertical odd", {3, 1, {1, 2, 3}}, [](Matrix<T>& m) { return m.swapHalvesVertical(); }, {3, 1, {2, 1, 3}}},
        {"swapHalvesVertical even", {4, 1, {1, 2, 3, 4}}, [](Matrix<T>& m) { return m.swapHalvesVertical(); }, {4, 1, {3, 4, 1, 2}}},
        {"rotateRows 1", {1, 4, {1, 2, 3, 4}}, [](Matrix<T>& m) { return m.rotateRows(1); }, {1, 4, {2, 3, 4, 1}}},
        {"rotateRows -1", {1, 4, {1, 2, 3, 4}}, [](Matrix<T>& m) { return m.rotateRows(-1); }, {1, 4, {4, 1, 2, 3}}},
        {"rotateRows -4 is identity", {1, 4, {1, 2, 3, 4}}, [](Matrix<T>& m) { return m.rotateRows(-4); }, {1, 4, {1, 2, 3, 4}}},
        {"rotateRows 6 wraps", {2, 4, {1, 2, 3, 4, 5, 6, 7, 8}}, [](Matrix<T>& m) { return m.rotateRows(6); }, {2, 4, {3, 4, 1, 2, 7, 8, 5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<T> m(c.input.rows, c.input.cols);
        for (int i = 0; i < m.getSize(); ++i) m.data[i] = static_cast<T>(c.input.values[i]);
        EXPECT_TRUE(c.op(m));
        EXPECT_EQ(m.getRows(), c.expected.rows);
        EXPECT_EQ(m.getCols(), c.expected.cols);
        EXPECT_EQ(elements_of(m), c.expected.values);
        // Run for each operation in the table: an empty matrix is reported with false, not with an
        // exception.
        Matrix<T> none;
        EXPECT_FALSE(c.op(none));
    }
}

TYPED_TEST(MatrixImage, ShearAndUnshearRoundTrip) {
    using T = TypeParam;
    const Matrix<T> src = make_matrix<T>(2, 2, {1, 2, 3, 4});
    Matrix<T> sheared;
    // Row r is shifted right by r columns and the gaps are filled with zeros. The 2 x 2 source
    // grows to 2 + 2 = 4 columns, giving the rows 1 2 0 0 and 0 3 4 0.
    sheared.shearRows(src);
    EXPECT_EQ(sheared.getRows(), 2);
    EXPECT_EQ(sheared.getCols(), 4);
    EXPECT_EQ(elements_of(sheared), (std::vector<double>{1, 2, 0, 0, 0, 3, 4, 0}));
    Matrix<T> back;
    back.unshearRows(sheared);
    EXPECT_EQ(back.getCols(), 2);
    EXPECT_EQ(elements_of(back), (std::vector<double>{1, 2, 3, 4}));

    // Source and target are the same object while its width shrinks from 4 to 2, so the old
    // elements must be read before they or their shape are lost.
    sheared.unshearRows(sheared);
    EXPECT_EQ(elements_of(sheared), (std::vector<double>{1, 2, 3, 4}));
}

TYPED_TEST(MatrixImage, ShearIntoAReusedBlockLeavesNoStaleElements) {
    using T = TypeParam;
    const Matrix<T> src = make_matrix<T>(2, 2, {1, 2, 3, 4});
    // Eight elements, the same count as the 2 x 4 result, so the existing block can serve again.
    // Filling it with 9 makes any padding element that is not written show up as a 9 instead of a
    // 0.
    Matrix<T> target(1, 8);
    target = T(9);
    target.shearRows(src);
    EXPECT_EQ(elements_of(target), (std::vector<double>{1, 2, 0, 0, 0, 3, 4, 0}));

    // This matrix was built with the shape of the result but has given up its block, so shearRows
    // must obtain a new one and not rely on the former shape.
    Matrix<T> released(2, 4);
    released.release();
    released.shearRows(src);
    EXPECT_EQ(elements_of(released), (std::vector<double>{1, 2, 0, 0, 0, 3, 4, 0}));
}

TYPED_TEST(MatrixImage, ShearRefusesUnusableSources) {
    using T = TypeParam;
    Matrix<T> target;
    EXPECT_THROW(target.shearRows(Matrix<T>()), const char*);
    // Undoing a shear takes the row count off the width. Three rows and two columns would leave a
    // negative width, so the source is refused.
    EXPECT_THROW(target.unshearRows(Matrix<T>(3, 2)), const char*);
}

TYPED_TEST(MatrixImage, MaskOutsideCircleKeepsTheDisc) {
    using T = TypeParam;
    Matrix<T> m(3, 3);
    m = T(1);
    // At radius 0 nothing is kept, not even the centre, so all nine elements take the mask value.
    EXPECT_TRUE(m.maskOutsideCircle(0.0, T(7)));
    EXPECT_EQ(elements_of(m), std::vector<double>(9, 7));

    // 5 x 5, radius 2, centre column 2: rows 1 to 3 keep columns
    // trunc(2 - h) to trunc(2 + h) - 1, that is 0 to 2 (h = 1.5 and
    // sqrt(3) - 0.5); rows 0 and 4 lie on the rim (h = 0) and are masked.
    Matrix<T> disc(5, 5);
    disc = T(1);
    EXPECT_TRUE(disc.maskOutsideCircle(2.0, T(0)));
    EXPECT_EQ(elements_of(disc), (std::vector<double>{0, 0, 0, 0, 0,  //
                                                      1, 1, 1, 0, 0,  //
                                                      1, 1, 1, 0, 0,  //
                                                      1, 1, 1, 0, 0,  //
                                                      0, 0, 0, 0, 0}));

    Matrix<T> huge(2, 3);
    huge = T(1);
    // A radius of 1e30 gives column limits far outside the range of int, so they must be limited
    // before conversion. The right limit is exclusive even then: the last column is masked
    // although the disc covers the whole matrix.
    EXPECT_TRUE(huge.maskOutsideCircle(1e30, T(0)));
    EXPECT_EQ(elements_of(huge), (std::vector<double>{1, 1, 0, 1, 1, 0}));
    Matrix<T> none;
    EXPECT_FALSE(none.maskOutsideCircle(1.0, T(0)));
}

TYPED_TEST(MatrixImage, Box3MatchesPlainReference) {
    using T = TypeParam;
    struct Case {
        const char* name;
        int rows;
        int cols;
    };
    // The 3 x 3 case has a single interior element, and 2 x 5 has none, so the whole result is
    // zero.
    const Case cases[] = {{"5 x 7", 5, 7}, {"3 x 3", 3, 3}, {"2 x 5 becomes zero", 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<T> m = test_image<T>(c.rows, c.cols, 1);
        // Must precede box3, which overwrites m.
        const Matrix<T> expected = reference_box3(m);
        m.box3();
        expect_matrix_near(m, expected, mean_tolerance<T>());
    }
}

TYPED_TEST(MatrixImage, TrimmedMean3MatchesPlainReference) {
    using T = TypeParam;
    Matrix<T> m = test_image<T>(6, 5, 2);
    const Matrix<T> expected = reference_trimmed_mean(m);
    m.trimmedMean3();
    expect_matrix_near(m, expected, mean_tolerance<T>());

    // The centre is (45 - 1 - 9) / 7 = 5, its old value, and the ring is left alone, so the matrix
    // comes back unchanged.
    Matrix<T> nine = make_matrix<T>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    nine.trimmedMean3();
    EXPECT_EQ(elements_of(nine), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The 3 x 3 means of integer images sum in a wider type than the element.
TEST(MatrixMeans, IntegerMeansDoNotWrapAndTruncateTowardZero) {
    struct Case {
        const char* name;
        std::function<double()> centre;
        double expected;
    };
    // Only (1, 1) has a full window in a 3 x 3 matrix. Nine 100s sum to 900, too much for unsigned
    // char, and nine times 2000000000 exceeds int, so a sum kept in the element type would wrap.
    // The short cases on both sides of the rounding step are 13, giving 1, and 14, giving 2.
    const Case cases[] = {
        {"uchar 100s", [] { Matrix<unsigned char> m(3, 3); m = 100; m.box3(); return double(m.at(1, 1)); }, 100},
        {"uchar 5s round", [] { Matrix<unsigned char> m(3, 3); m = 5; m.box3(); return double(m.at(1, 1)); }, 5},
        {"ushort 60000s", [] { Matrix<unsigned short> m(3, 3); m = 60000; m.box3(); return double(m.at(1, 1)); }, 60000},
        {"short 30000s", [] { Matrix<short> m(3, 3); m = 30000; m.box3(); return double(m.at(1, 1)); }, 30000},
        {"short sum 13", [] { auto m = make_matrix<short>(3, 3, {1, 1, 1, 1, 5, 1, 1, 1, 1}); m.box3(); return double(m.at(1, 1)); }, 1},
        {"short sum 14", [] { auto m = make_matrix<short>(3, 3, {1, 1, 1, 1, 6, 1, 1, 1, 1}); m.box3(); return double(m.at(1, 1)); }, 2},
        {"short sum -14", [] { auto m = make_matrix<short>(3, 3, {-1, -1, -1, -1, -6, -1, -1, -1, -1}); m.box3(); return double(m.at(1, 1)); }, -1},
        {"int 9s", [] { Matrix<int> m(3, 3); m = 9; m.box3(); return double(m.at(1, 1)); }, 9},
        {"int sum -10", [] { auto m = make_matrix<int>(3, 3, {-2, -1, -1, -1, -1, -1, -1, -1, -1}); m.box3(); return double(m.at(1, 1)); }, -1},
        {"int 2e9s", [] { Matrix<int> m(3, 3); m = 2000000000; m.box3(); return double(m.at(1, 1)); }, 2000000000},
        {"double 9s", [] { Matrix<double> m(3, 3); m = 9; m.box3(); return m.at(1, 1); }, 9},
        {"uchar trimmed 200s", [] { Matrix<unsigned char> m(3, 3); m = 200; m.trimmedMean3(); return double(m.at(1, 1)); }, 200},
        {"int trimmed 2e9s", [] { Matrix<int> m(3, 3); m = 2000000000; m.trimmedMean3(); return double(m.at(1, 1)); }, 2000000000},
        {"double trimmed 9s", [] { Matrix<double> m(3, 3); m = 9; m.trimmedMean3(); return m.at(1, 1); }, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.centre(), c.expected);
    }
    // box3 clears the outer ring, whereas trimmedMean3 keeps it.
    Matrix<int> border(3, 3);
    border = 9;
    border.box3();
    EXPECT_EQ(elements_of(border), (std::vector<double>{0, 0, 0, 0, 9, 0, 0, 0, 0}));
}

TYPED_TEST(MatrixImage, BoxFilterRowsMatchesWindowReference) {
    using T = TypeParam;
    const Matrix<T> src = test_image<T>(6, 11, 3);
    // Radius 0 is a window of one element, which returns the source. Radius 5 needs 11 columns,
    // exactly the width here, so only the middle column is filtered.
    for (int radius : {0, 1, 2, 5}) {
        SCOPED_TRACE(radius);
        Matrix<T> out;
        out.boxFilterRows(src, radius);
        expect_matrix_near(out, reference_box_rows(src, radius), std::is_floating_point_v<T> ? 1e-3 : 0.0);
    }
}

TYPED_TEST(MatrixImage, BoxFilterRowsFiltersTheFirstFullWindow) {
    using T = TypeParam;
    // The windows centred on columns 1, 2 and 3 each contain the 9 and average to 9 / 3 = 3.
    // Column 1 is the first centre with a full window, so skipping it would leave a 0 there.
    // Columns 0 and 5 are copied from the source, and the window at column 4 holds only zeros.
    const Matrix<T> src = make_matrix<T>(1, 6, {0, 0, 9, 0, 0, 0});
    Matrix<T> out(1, 6);
    out.boxFilterRows(src, 1);
    EXPECT_EQ(out.getCols(), 6);
    for (int i : {1, 2, 3}) EXPECT_NEAR(static_cast<double>(out.data[i]), 3.0, 1e-6) << i;
    EXPECT_EQ(out.data[0], T(0));
    EXPECT_EQ(out.data[4], T(0));
    EXPECT_EQ(out.data[5], T(0));

    // Filtered and copied columns must agree on a constant row, so a wrong weight shows as a step
    // between them.
    Matrix<T> constant(1, 5);
    constant = T(30);
    Matrix<T> filtered;
    filtered.boxFilterRows(constant, 1);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(static_cast<double>(filtered.data[i]), 30.0, 1e-5) << i;
}

TYPED_TEST(MatrixImage, BoxFilterColumnsAveragesAlongColumnsAndMayRunInPlace) {
    using T = TypeParam;
    Matrix<T> src = test_image<T>(9, 4, 5);
    // The expected result comes from the row reference: transpose, average along rows, transpose
    // back. The radius 2 window of 5 fits the 9 rows but not the 4 columns, so mixing up the two
    // axes cannot go unnoticed.
    Matrix<T> transposed(src);
    transposed.transpose();
    Matrix<T> expected = reference_box_rows(transposed, 2);
    expected.transpose();

    Matrix<T> out;
    out.boxFilterColumns(src, 2);
    expect_matrix_near(out, expected, std::is_floating_point_v<T> ? 1e-3 : 0.0);
    // Runs last because it overwrites src, which the separate-output call above still needs.
    // Filtered rows must not feed the windows of later rows.
    src.boxFilterColumns(src, 2);
    expect_matrix_near(src, expected, std::is_floating_point_v<T> ? 1e-3 : 0.0);
}

TYPED_TEST(MatrixImage, BoxFiltersRefuseWindowsThatDoNotFit) {
    using T = TypeParam;
    const Matrix<T> src(3, 4);
    Matrix<T> out;
    // Radius 2 needs 5 elements, but the source has 4 columns and 3 rows. Radius 1 needs 3 and
    // just fits the rows, so the last call must succeed. An empty source is refused even at radius
    // 0.
    EXPECT_THROW(out.boxFilterRows(src, 2), const char*);
    EXPECT_THROW(out.boxFilterRows(src, -1), const char*);
    EXPECT_THROW(out.boxFilterColumns(src, 2), const char*);
    EXPECT_THROW(out.boxFilterRows(Matrix<T>(), 0), const char*);
    EXPECT_NO_THROW(out.boxFilterColumns(src, 1));
}

TYPED_TEST(MatrixImage, MeansSkipAMatrixWithoutBlockAndBoxFilterAcceptsItsOwnSource) {
    using T = TypeParam;
    // After release there is nothing to average; both means must return without touching memory or
    // allocating a new block.
    Matrix<T> released(4, 4);
    released.release();
    released.box3();
    released.trimmedMean3();
    EXPECT_FALSE(released.isValid());

    Matrix<T> m = test_image<T>(3, 7, 4);
    // Taken before the call because m is both source and target. With 7 columns and radius 2,
    // columns 2 to 4 are filtered and the others keep their values.
    const Matrix<T> expected = reference_box_rows(m, 2);
    m.boxFilterRows(m, 2);
    expect_matrix_near(m, expected, std::is_floating_point_v<T> ? 1e-3 : 0.0);
}
