/*
 * Checks matrix products, determinants, inverses and the SVD helpers against expectations built
 * independently in the tests. Typed tests put the double and float forms through the same cases,
 * while plain tests pin behaviour where the two differ, such as the sizes they accept. Errors
 * arrive as thrown C strings, which one helper turns into comparable text. Several inverse checks
 * multiply the result back and compare it with the identity instead of listing expected elements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "Matrix.h"
#include "matrix_algebra.h"
#include "matrix_test_support.h"

namespace {

// Only a const char* is caught; another exception type would escape and fail the calling test. The
// marker text makes a call that throws nothing fail the comparison too.
std::string thrown_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "(nothing thrown)";
}

// A well-conditioned n x n matrix: diagonally dominant with mixed signs.
template <typename T>
Matrix<T> test_matrix(int n) {
    Matrix<T> m(n, n);
    // Off-diagonal values lie in -2..2, so their absolute sum in a row is at most 2(n - 1). For n
    // = 3 that is 4, below the smallest diagonal value of 5.5.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m.at(r, c) = static_cast<T>(r == c ? n + 2.5 + r : ((r * 7 + c * 3) % 5) - 2.0);
    return m;
}

// Products as the float form defines them: float products summed in double.
template <typename T>
Matrix<T> reference_product(const Matrix<T>& a, const Matrix<T>& b) {
    Matrix<T> out(a.rows, b.cols);
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < b.cols; ++j) {
            double s = 0;
            // Each product is rounded to T before it joins the double sum. Leaving out the cast
            // could change the last bit, and callers compare these results exactly.
            for (int k = 0; k < a.cols; ++k) s += static_cast<T>(a.at(i, k) * b.at(k, j));
            out.at(i, j) = static_cast<T>(s);
        }
    return out;
}

template <typename T>
void expect_identity(const Matrix<T>& m, double tolerance) {
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(m.getRows(), m.getCols());
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            EXPECT_NEAR(static_cast<double>(m.at(r, c)), r == c ? 1.0 : 0.0, tolerance)
                << "(" << r << ", " << c << ")";
}

}  // namespace

template <typename T>
class MatrixAlgebra : public ::testing::Test {};
using AlgebraTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(MatrixAlgebra, AlgebraTypes, ElementTypeName);

TYPED_TEST(MatrixAlgebra, ProductMatchesRowTimesColumnSums) {
    using T = TypeParam;
    struct Case {
        const char* name;
        int m, k, n;
    };
    const Case cases[] = {{"2x3 by 3x2", 2, 3, 2}, {"3x3 fixed path", 3, 3, 3},
                          {"4x4 fixed path", 4, 4, 4}, {"3x4 by 4x4", 3, 4, 4},
                          {"5x1 by 1x6", 5, 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<T> a(c.m, c.k), b(c.k, c.n);
        for (int i = 0; i < a.getSize(); ++i) a.data[i] = static_cast<T>(std::sin(i + 1.0) * 3);
        for (int i = 0; i < b.getSize(); ++i) b.data[i] = static_cast<T>(std::cos(i * 0.7) * 2);
        const Matrix<T> p = multiply(a, b);
        EXPECT_EQ(p.getRows(), c.m);
        EXPECT_EQ(p.getCols(), c.n);
        // The comparison is exact, so the fixed-size paths must round just as the plain triple
        // loop does.
        EXPECT_EQ(elements_of(p), elements_of(reference_product(a, b)));
    }
    const Matrix<T> small = multiply(make_matrix<T>(2, 2, {1, 2, 3, 4}), make_matrix<T>(2, 1, {5, 6}));
    // 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39.
    EXPECT_EQ(elements_of(small), (std::vector<double>{17, 39}));
}

TYPED_TEST(MatrixAlgebra, ProductEdgeShapesAndErrors) {
    using T = TypeParam;
    // With an inner dimension of 0 each element is an empty sum, so the 2 x 3 result holds six
    // zeros.
    const Matrix<T> zeros = multiply(Matrix<T>(2, 0), Matrix<T>(0, 3));
    EXPECT_EQ(zeros.getRows(), 2);
    EXPECT_EQ(elements_of(zeros), std::vector<double>(6, 0.0));
    EXPECT_EQ(thrown_text([] { multiply(Matrix<T>(2, 3), Matrix<T>(2, 3)); }),
              " not equ sizes of matrix mult! ");
    Matrix<T> released(3, 3);
    // The shapes were built to match, so the throw must come from the released elements.
    released.release();
    EXPECT_THROW(multiply(released, Matrix<T>(3, 3)), const char*);
}

TEST(MatrixAlgebra, FloatProductSumsInDouble) {
    // Near 1e8 neighbouring floats are 8 apart, so a float sum would lose the 1 and end at 0. A
    // double sum keeps it.
    const Matrix<float> row = make_matrix<float>(1, 3, {1e8, 1, -1e8});
    const Matrix<float> ones = make_matrix<float>(3, 1, {1, 1, 1});
    EXPECT_EQ(multiply(row, ones).at(0, 0), 1.0f);
}

TYPED_TEST(MatrixAlgebra, ClosedFormDeterminants) {
    using T = TypeParam;
    struct Case {
        const char* name;
        Matrix<T> m;
        double expected;
    };
    // Small integers keep the arithmetic exact, which allows equality even for float. The second
    // 3x3 case expands to 2*(3*2 - 2*1) + 1*(1*1 - 3*1) = 8 - 2 = 6. In the last case the row of
    // nines is ignored.
    const Case cases[] = {
        {"2x2", make_matrix<T>(2, 2, {3, 1, 4, 2}), 2},
        {"3x3 singular", make_matrix<T>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 0},
        {"3x3", make_matrix<T>(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 2}), 6},
        {"4x4", make_matrix<T>(4, 4, {1, 0, 2, -1, 3, 0, 0, 5, 2, 1, 4, -3, 1, 0, 5, 0}), 30},
        {"4x4 equal rows", make_matrix<T>(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 2, 7, 1, 8}), 0},
        {"3 rows of 2 columns uses the leading block", make_matrix<T>(3, 2, {3, 1, 4, 2, 9, 9}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<double>(determinant(c.m)), c.expected);
    }
}

TEST(MatrixAlgebra, DeterminantOfOtherSizes) {
    // The determinant of an empty matrix is the empty product, 1.
    EXPECT_EQ(determinant(Matrix<double>()), 1.0);
    EXPECT_EQ(determinant(make_matrix<double>(1, 1, {-4})), -4.0);
    Matrix<double> upper(5, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = r; c < 5; ++c) upper.at(r, c) = r == c ? r + 1.0 : 0.5;
    // The matrix is upper triangular, so its determinant is the diagonal product 1*2*3*4*5 = 120,
    // whatever the 0.5 entries are.
    EXPECT_NEAR(determinant(upper), 120.0, 1e-9);
    EXPECT_NEAR(determinantLU(test_matrix<double>(3)), determinant(test_matrix<double>(3)), 1e-9);
    // The float form refuses 1 x 1 and 5 x 5, sizes that the double form accepts above.
    EXPECT_EQ(thrown_text([] { determinant(Matrix<float>(1, 1)); }), "unsupport dim!");
    EXPECT_EQ(thrown_text([] { determinant(Matrix<float>(5, 5)); }), "unsupport dim!");
}

// Surplus rows are tolerated by determinant, as the 3 x 2 case shows, but missing rows must throw
// before elements outside the matrix are used.
TEST(MatrixAlgebra, FewerRowsThanColumnsIsRefused) {
    const Matrix<double> wide(2, 3);
    const Matrix<float> wideF(3, 4);
    EXPECT_THROW(determinant(wide), const char*);
    EXPECT_THROW(determinant(wideF), const char*);
    EXPECT_THROW(inverse(wide), const char*);
    EXPECT_THROW(inverse(wideF), const char*);
    EXPECT_THROW(determinantLU(wide), const char*);
    Matrix<double> wideCopy(wide);
    EXPECT_THROW(inverseInPlace(wideCopy), const char*);
    Matrix<double> released(6, 6);
    released.release();
    EXPECT_THROW(inverse(released), const char*);
}

TEST(MatrixAlgebra, InverseTimesMatrixIsIdentityForSizesOneToSix) {
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const Matrix<double> a = test_matrix<double>(n);
        const Matrix<double> inv = inverse(a);
        ASSERT_EQ(inv.getRows(), n);
        expect_identity(multiply(a, inv), 1e-12);
        expect_identity(multiply(inv, a), 1e-12);
    }
    // The float loop stops at the sizes its inverse supports, and the tolerance is wider because
    // float carries only about seven digits.
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const Matrix<float> a = test_matrix<float>(n);
        expect_identity(multiply(a, inverse(a)), 1e-5);
    }
    EXPECT_EQ(inverse(make_matrix<double>(1, 1, {4})).at(0, 0), 0.25);
    const Matrix<double> empty = inverse(Matrix<double>(0, 0));
    EXPECT_EQ(empty.getSize(), 0);
    EXPECT_EQ(thrown_text([] { inverse(Matrix<float>(1, 1)); }), "unsupported dim!");
    EXPECT_EQ(thrown_text([] { inverse(Matrix<float>(5, 5)); }), "unsupported dim!");
}

// A singular input yields the identity without an exception, so a caller cannot tell it from a
// true identity inverse by the result alone. The zero tolerance demands exact ones and zeros.
TYPED_TEST(MatrixAlgebra, SingularMatricesInvertToIdentity) {
    using T = TypeParam;
    struct Case {
        const char* name;
        Matrix<T> m;
    };
    const Case cases[] = {
        {"3x3 rank two", make_matrix<T>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"2x2 determinant below threshold", make_matrix<T>(2, 2, {1e-17, 0, 0, 1})},
        {"4x4 equal rows", make_matrix<T>(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 2, 7, 1, 8})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_identity(inverse(c.m), 0.0);
    }
}

// The threshold itself still counts as invertible: 1e-16 gives 1e16 here, while 1e-17 in the
// previous test falls back to the identity.
TEST(MatrixAlgebra, DeterminantAtThresholdIsInverted) {
    const Matrix<double> inv = inverse(make_matrix<double>(2, 2, {1e-16, 0, 0, 1}));
    EXPECT_EQ(inv.at(0, 0), 1e16);
    EXPECT_EQ(inv.at(1, 1), 1.0);
}

TYPED_TEST(MatrixAlgebra, PoseInvertsToTransposedRotationAndBackTranslation) {
    using T = TypeParam;
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Matrix<T> pose = make_matrix<T>(4, 4, {c, -s, 0, 1, s, c, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});
    // A rigid pose [R t] inverts to [R^T, -R^T t]. With t = (1, 2, 3) the first translation
    // element is -(cos 0.3 + 2 sin 0.3), about -1.546.
    const Matrix<T> expected = make_matrix<T>(
        4, 4, {c, s, 0, -(c * 1 + s * 2), -s, c, 0, -(-s * 1 + c * 2), 0, 0, 1, -3, 0, 0, 0, 1});
    const Matrix<T> inv = inverse(pose);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(inv.data[i], expected.data[i], 1e-6) << i;
}

TEST(MatrixAlgebra, Invert4x4KernelsReportSingularAndWorkInPlace) {
    const double singular[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 2, 7, 1, 8};
    double dst[16];
    // The sentinel shows that a singular input leaves the destination untouched.
    std::fill(dst, dst + 16, -7.0);
    EXPECT_EQ(invert4x4(singular, dst), 0);
    for (double v : dst) EXPECT_EQ(v, -7.0);

    Matrix<double> a = test_matrix<double>(4);
    const Matrix<double> original(a);
    // Source and destination are the same array, so the kernel must not read an element it has
    // already overwritten. The copy taken beforehand is needed for the product check.
    EXPECT_EQ(invert4x4(a.data, a.data), 1);
    expect_identity(multiply(original, a), 1e-12);

    Matrix<float> f = test_matrix<float>(4);
    const Matrix<float> originalF(f);
    EXPECT_EQ(invert4x4F(f.data, f.data), 1);
    expect_identity(multiply(originalF, f), 1e-5);
}

TEST(MatrixAlgebra, InverseInPlaceLeavesInverseInArgumentAndReturnsACopy) {
    Matrix<double> a = test_matrix<double>(5);
    const Matrix<double> original(a);
    const Matrix<double> copy = inverseInPlace(a);
    // The returned matrix must own a separate block, or later changes to one would show in the
    // other.
    EXPECT_NE(copy.data, a.data);
    EXPECT_EQ(elements_of(copy), elements_of(a));
    expect_identity(multiply(original, a), 1e-12);
}

TEST(MatrixAlgebra, SvdMatricesReconstructTheMatrix) {
    struct Case {
        const char* name;
        int rows, cols;
    };
    // The 2 x 5 case needs the decomposition's scratch of one double per column.
    const Case cases[] = {{"tall 4 x 3", 4, 3}, {"square 3 x 3", 3, 3}, {"wide 2 x 5", 2, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<double> a(c.rows, c.cols);
        for (int i = 0; i < a.getSize(); ++i) a.data[i] = std::sin(i * 1.3 + 0.2);
        const Matrix<double> original(a);
        Matrix<double> U, W, V;
        EXPECT_EQ(svdMatrices(a, U, W, V), 1);
        EXPECT_EQ(elements_of(a), elements_of(original));
        ASSERT_EQ(U.getRows(), c.rows);
        ASSERT_EQ(U.getCols(), c.cols);
        ASSERT_EQ(W.getRows(), 1);
        ASSERT_EQ(V.getRows(), c.cols);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.cols; ++col) {
                double sum = 0;
                // W holds the singular values in one row, used here as a diagonal. V is not
                // transposed, hence V.at(col, k).
                for (int k = 0; k < c.cols; ++k) sum += U.at(r, k) * W.data[k] * V.at(col, k);
                EXPECT_NEAR(sum, a.at(r, col), 1e-10);
            }
    }
}

TEST(MatrixAlgebra, NullVectorFindsTheSmallestSingularDirection) {
    const Matrix<double> rankTwo = make_matrix<double>(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Matrix<double> x;
    EXPECT_EQ(nullVector(rankTwo, x), 0);
    ASSERT_EQ(x.getCols(), 3);
    // x comes back with three columns, so it is rebuilt as 3 x 1 to serve as the right operand.
    const Matrix<double> column = make_matrix<double>(3, 1, {x.data[0], x.data[1], x.data[2]});
    const Matrix<double> image = multiply(rankTwo, column);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(image.data[i], 0.0, 1e-10);

    // The identity has no null direction and returns 1, whereas the rank-two and all-zero matrices
    // return 0.
    EXPECT_EQ(nullVector(make_matrix<double>(2, 2, {1, 0, 0, 1}), x), 1);
    EXPECT_EQ(nullVector(Matrix<double>(3, 3), x), 0);
}
