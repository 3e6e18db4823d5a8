/*
 * Checks a Householder QR factorisation that is stored compactly, with the reflection vectors and
 * R sharing one matrix and the diagonal of R kept apart in rDiag. form_q() and form_r() unpack the
 * two factors so that their product can be compared with the input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QRFactors.h"
#include "solvers_test_support.h"

namespace {

// Thin Q (m x n) from the Householder vectors: Q = H0 H1 ... applied to the
// first n unit columns, H_k = I - v v^T / v[k].
Matrix<double> form_q(const QRFactors& f) {
    Matrix<double> Q(f.m, f.n);
    for (int k = f.n - 1; k >= 0; --k) {
        // Columns past the last row have no reflection, and Q has no row k for them.
        if (k >= f.m) continue;
        Q.at(k, k) = 1.0;
        for (int j = k; j < f.n; ++j) {
            // A zero head marks a column without a reflection; skipping it avoids dividing by zero
            // below.
            if (f.qr.at(k, k) == 0.0) continue;
            double s = 0;
            for (int i = k; i < f.m; ++i) s += f.qr.at(i, k) * Q.at(i, j);
            s = -s / f.qr.at(k, k);
            for (int i = k; i < f.m; ++i) Q.at(i, j) += s * f.qr.at(i, k);
        }
    }
    return Q;
}

// The diagonal must come from rDiag, because the diagonal of qr holds the heads of the reflection
// vectors.
Matrix<double> form_r(const QRFactors& f) {
    Matrix<double> R(f.n, f.n);
    for (int i = 0; i < f.n; ++i)
        for (int j = i; j < f.n; ++j) R.at(i, j) = i == j ? f.rDiag.at(0, i) : f.qr.at(i, j);
    return R;
}

TEST(QrDecompose, FactorsMultiplyBackToTheInput) {
    struct Case {
        const char* name;
        Matrix<double> a;
    };
    const Case cases[] = {
        {"tall 6 x 3", random_matrix(6, 3, 41)},
        {"square 4 x 4", random_matrix(4, 4, 42)},
        {"column with a negative diagonal", matrix_of(3, 2, {-3, 1, 4, 2, 0, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRFactors f = qrDecompose(c.a);
        EXPECT_EQ(f.m, c.a.rows);
        EXPECT_EQ(f.n, c.a.cols);
        const Matrix<double> Q = form_q(f);
        expect_matrix_near(product(transposed(Q), Q), identity_of(f.n), 1e-12);
        expect_matrix_near(product(Q, form_r(f)), c.a, 1e-12);
    }
}

// The column (3, 4) has length 5, so v = (3 / 5 + 1, 4 / 5) = (1.6, 0.8) and R = -5. Applying I -
// v v^T / 1.6 to (1, 0) gives (-0.6, -0.8), and -5 times that is the input again.
TEST(QrDecompose, SmallCasesGiveTheStoredReflections) {
    const QRFactors column = qrDecompose(matrix_of(2, 1, {3, 4}));
    EXPECT_DOUBLE_EQ(column.qr.at(0, 0), 1.6);
    EXPECT_DOUBLE_EQ(column.qr.at(1, 0), 0.8);
    EXPECT_DOUBLE_EQ(column.rDiag.at(0, 0), -5.0);

    const QRFactors negative = qrDecompose(matrix_of(1, 1, {-2}));
    EXPECT_DOUBLE_EQ(negative.qr.at(0, 0), 2.0);
    EXPECT_DOUBLE_EQ(negative.rDiag.at(0, 0), 2.0);
}

TEST(QrDecompose, ColumnsWithoutAReflectionHaveNegativeZeroOnTheDiagonal) {
    const Matrix<double> zero_column = matrix_of(2, 2, {0, 1, 0, 2});
    const QRFactors f = qrDecompose(zero_column);
    EXPECT_EQ(f.rDiag.at(0, 0), 0.0);
    // The sign bit is tested separately because -0.0 == 0.0 holds.
    EXPECT_TRUE(std::signbit(f.rDiag.at(0, 0)));
    EXPECT_EQ(f.qr.at(0, 0), 0.0);
    EXPECT_EQ(f.qr.at(1, 0), 0.0);

    const QRFactors wide = qrDecompose(random_matrix(2, 4, 43));
    ASSERT_EQ(wide.rDiag.cols, 4);
    for (int k = 2; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(wide.rDiag.at(0, k), 0.0);
        EXPECT_TRUE(std::signbit(wide.rDiag.at(0, k)));
    }
}

TEST(QrDecompose, MatrixWithoutBlockIsRefused) {
    Matrix<double> released(3, 2);
    released.release();
    EXPECT_THROW(qrDecompose(released), const char*);
}

}  // namespace
