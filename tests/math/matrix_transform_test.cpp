/*
 * Checks the functions that build and compose 2D and 3D transforms, for double and float. Most
 * tests start from an identity, compose transforms onto it in place and then compare either the
 * raw elements or the image of a point. Each composition multiplies from the right, so points are
 * column vectors and the transform composed last acts on them first. The remaining tests cover
 * size errors, identity sizes and the exact text of printMatrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Matrix.h"
#include "matrix_algebra.h"
#include "matrix_test_support.h"
#include "transform_compose.h"

namespace {

// The two factories return different matrix types, so the branch that does not fit T has to be
// discarded at compile time.
template <typename T>
Matrix<T> identity(int n) {
    if constexpr (std::is_same_v<T, double>)
        return identityMatrix(n);
    else
        return identityMatrixF(n);
}

// m applied to the homogeneous column (values).
template <typename T>
std::vector<double> apply(const Matrix<T>& m, std::initializer_list<double> values) {
    // The column has one row per value, so values must have as many entries as m has columns.
    Matrix<T> column(static_cast<int>(values.size()), 1);
    int i = 0;
    for (double v : values) column.data[i++] = static_cast<T>(v);
    return elements_of(multiply(m, column));
}

void expect_near_all(const std::vector<double>& actual, const std::vector<double>& expected,
                     double tolerance) {
    // Stops here on a length mismatch, before the loop could index past the shorter vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

}  // namespace

template <typename T>
class MatrixTransform : public ::testing::Test {};
using TransformTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(MatrixTransform, TransformTypes, ElementTypeName);

TYPED_TEST(MatrixTransform, ElementaryTransformsUseColumnVectorConvention) {
    using T = TypeParam;
    Matrix<T> t2 = identity<T>(3);
    translate2D(t2, T(5), T(7));
    // The offsets land in the last column, at row-major indices 2 and 5, which is what a
    // column-vector convention needs.
    EXPECT_EQ(elements_of(t2), (std::vector<double>{1, 0, 5, 0, 1, 7, 0, 0, 1}));

    Matrix<T> t3 = identity<T>(4);
    translate3D(t3, T(1), T(2), T(3));
    EXPECT_EQ(elements_of(t3),
              (std::vector<double>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}));

    Matrix<T> s3 = identity<T>(4);
    scale3D(s3, T(2), T(3), T(4));
    EXPECT_EQ(elements_of(s3),
              (std::vector<double>{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));

    Matrix<T> s2 = identity<T>(3);
    scale2D(s2, T(-1), T(0.5));
    EXPECT_EQ(elements_of(s2), (std::vector<double>{-1, 0, 0, 0, 0.5, 0, 0, 0, 1}));
}

TYPED_TEST(MatrixTransform, LastComposedTransformActsFirst) {
    using T = TypeParam;
    const T quarter = static_cast<T>(M_PI / 2);
    Matrix<T> m = identity<T>(3);
    // The rotation acts first: (1, 0) turns to (0, 1), then moves by 5 to (5, 1).
    translate2D(m, T(5), T(0));
    rotate2D(m, quarter);
    expect_near_all(apply(m, {1, 0, 1}), {5, 1, 1}, 1e-6);

    // In the opposite order (1, 0) first moves to (6, 0) and then turns to (0, 6).
    Matrix<T> other = identity<T>(3);
    rotate2D(other, quarter);
    translate2D(other, T(5), T(0));
    expect_near_all(apply(other, {1, 0, 1}), {0, 6, 1}, 1e-6);

    // Read from the last call back: (0, 1, 0) turns about x to (0, 0, 1), doubles to (0, 0, 2) and
    // moves to (0, 0, 3).
    Matrix<T> space = identity<T>(4);
    translate3D(space, T(0), T(0), T(1));
    scale3D(space, T(2), T(2), T(2));
    rotate3D(space, quarter, T(1), T(0), T(0));
    expect_near_all(apply(space, {0, 1, 0, 1}), {0, 0, 3, 1}, 1e-6);
}

TYPED_TEST(MatrixTransform, RotationsTurnCounterClockwiseAboutANormalisedAxis) {
    using T = TypeParam;
    const T angle = T(0.7);
    Matrix<T> plane = identity<T>(3);
    rotate2D(plane, angle);
    Matrix<T> space = identity<T>(4);
    // The axis has length 2 on purpose; unless it is normalised, the result would not match the
    // plane rotation.
    rotate3D(space, angle, T(0), T(0), T(2));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(space.at(r, c), plane.at(r, c), 1e-7);
    // A positive sine below the diagonal and a negative one above it mean counter-clockwise for
    // column vectors.
    EXPECT_NEAR(plane.at(1, 0), std::sin(0.7), 1e-7);
    EXPECT_NEAR(plane.at(0, 1), -std::sin(0.7), 1e-7);

    // A third of a turn about (1, 1, 1) maps x onto y.
    Matrix<T> diagonal = identity<T>(4);
    rotate3D(diagonal, static_cast<T>(2 * M_PI / 3), T(1), T(1), T(1));
    expect_near_all(apply(diagonal, {1, 0, 0, 1}), {0, 1, 0, 1}, 1e-6);
}

TYPED_TEST(MatrixTransform, CompositionKeepsRowsAndRejectsWrongColumnCounts) {
    using T = TypeParam;
    // Only the column count has to fit, so a 2x3 matrix without the last homogeneous row is
    // accepted. Its third column becomes 1 * 3 = 3 and 1 * 4 = 4.
    Matrix<T> rows2 = make_matrix<T>(2, 3, {1, 0, 0, 0, 1, 0});
    translate2D(rows2, T(3), T(4));
    EXPECT_EQ(rows2.getRows(), 2);
    EXPECT_EQ(elements_of(rows2), (std::vector<double>{1, 0, 3, 0, 1, 4}));

    Matrix<T> plane = make_matrix<T>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const T* block = plane.data;
    try {
        // A 3D transform needs four columns. The error is a thrown C string, and it must come
        // before any element changes.
        translate3D(plane, T(1), T(1), T(1));
        ADD_FAILURE() << "no size error";
    } catch (const char* text) {
        EXPECT_STREQ(text, " not equ sizes of matrix mult! ");
    }
    EXPECT_EQ(elements_of(plane), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Composing into a matrix of fitting size writes back into the same block.
    scale2D(plane, T(1), T(1));
    EXPECT_EQ(plane.data, block);
    // A default matrix has no columns, so it fails the same size check.
    Matrix<T> none;
    EXPECT_THROW(rotate2D(none, T(1)), const char*);
}

TEST(MatrixTransform, IdentitySizes) {
    // Size zero gives a matrix without a block, whereas a negative size throws.
    EXPECT_FALSE(identityMatrix(0).isValid());
    EXPECT_EQ(identityMatrix(0).getRows(), 0);
    EXPECT_EQ(elements_of(identityMatrixF(1)), std::vector<double>{1});
    EXPECT_EQ(elements_of(identityMatrix(2)), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_THROW(identityMatrix(-1), const char*);
}

TEST(MatrixTransform, PrintMatrixWritesRightAlignedFieldsAndAnEmptyLine) {
    struct Case {
        const char* name;
        // Printing is deferred through a callable, so that it happens after the capture has
        // started.
        std::function<void()> print;
        std::string expected;
    };
    // Fields are 15 characters wide with six significant digits. The cosine of M_PI / 2 is about
    // 6e-17 but prints as 0, and 1e300 is beyond the float range and prints as inf.
    const Case cases[] = {
        {"tiny cosine prints as zero",
         [] {
             Matrix<double> m = identityMatrix(3);
             rotate2D(m, M_PI / 2);
             printMatrix("R", m);
         },
         "R\n"
         "              0             -1              0\n"
         "              1              0              0\n"
         "              0              0              1\n\n"},
        {"double rounded to float",
         [] { printMatrix("big", make_matrix<double>(1, 2, {1e300, 1.0 / 3})); },
         "big\n            inf       0.333333\n\n"},
        {"float", [] { printMatrix("f", make_matrix<float>(1, 2, {-2.5, 1234567})); },
         "f\n           -2.5    1.23457e+06\n\n"},
        {"no rows", [] { printMatrix("empty", Matrix<float>()); }, "empty\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        c.print();
        // Text still buffered in the stream would miss the capture, so it is flushed before the
        // output is collected.
        std::cout.flush();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.expected);
    }
}
