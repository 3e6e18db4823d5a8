/*
 * Checks two singular value decompositions, the hypotenuse helper beneath such code, and the two
 * functions that turn a noisy matrix back into a rotation. Both decompositions share one signature
 * and overwrite their first argument with U, so most SVD tests loop over kDecomposers and work on
 * a copy of the input. Results are judged by what the factors must satisfy, such as U W V^T = A,
 * and not by fixed factors, since signs and order may differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solvers_test_support.h"
#include "svd_decompose.h"
#include "svdcmp.h"

namespace {

using Decompose = void (*)(Matrix<double>&, std::vector<double>&, Matrix<double>&);

struct Decomposer {
    const char* name;
    Decompose run;
};

const Decomposer kDecomposers[] = {{"svdDecompose", svdDecompose}, {"svdcmp", svdcmp}};

struct Shape {
    const char* name;
    Matrix<double> a;
};

std::vector<Shape> shapes() {
    Matrix<double> rank_two = random_matrix(4, 4, 3);
    // Row 3 becomes a combination of rows 0 and 1, so the matrix is singular and at least one
    // singular value is zero up to rounding.
    for (int c = 0; c < 4; ++c) rank_two.at(3, c) = rank_two.at(0, c) + 2.0 * rank_two.at(1, c);
    return {
        {"diagonal with a negative entry", matrix_of(2, 2, {3, 0, 0, -2})},
        {"1 x 1", matrix_of(1, 1, {-4})},
        {"tall 7 x 3", random_matrix(7, 3, 1)},
        {"wide 3 x 7 (fewer rows than columns)", random_matrix(3, 7, 2)},
        {"single row 1 x 5", random_matrix(1, 5, 4)},
        {"rank-deficient 4 x 4", rank_two},
        {"square 6 x 6", random_matrix(6, 6, 5)},
        {"zero 3 x 3", Matrix<double>(3, 3)},
    };
}

TEST(SvdDecomposition, FactorsReproduceTheInputForEveryShape) {
    for (const Decomposer& d : kDecomposers) {
        for (const Shape& s : shapes()) {
            SCOPED_TRACE(std::string(d.name) + ": " + s.name);
            const int m = s.a.rows, n = s.a.cols;
            Matrix<double> U(s.a);
            // w and V start with sizes that fit none of the shapes, so the decomposition must
            // resize both.
            std::vector<double> w{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
            Matrix<double> V(1, 9);
            d.run(U, w, V);
            ASSERT_EQ(U.rows, m);
            ASSERT_EQ(U.cols, n);
            ASSERT_EQ(w.size(), static_cast<size_t>(n));
            ASSERT_EQ(V.rows, n);
            ASSERT_EQ(V.cols, n);
            Matrix<double> W(n, n);
            for (int i = 0; i < n; ++i) {
                EXPECT_GE(w[i], 0.0) << "singular value " << i;
                W.at(i, i) = w[i];
            }
            expect_matrix_near(product(product(U, W), transposed(V)), s.a, 1e-12);
            expect_matrix_near(product(transposed(V), V), identity_of(n), 1e-12);
            // Columns of U that belong to non-zero values are orthonormal.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // U stays m x n even for wide input. A 3 x 7 matrix has at most three non-zero
                    // singular values, and seven columns of length 3 cannot all be orthonormal, so
                    // columns that belong to zero values are left out.
                    if (w[i] < 1e-9 || w[j] < 1e-9) continue;
                    double dot = 0;
                    for (int r = 0; r < m; ++r) dot += U.at(r, i) * U.at(r, j);
                    EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << "columns " << i << ", " << j;
                }
        }
    }
}

TEST(SvdDecomposition, DiagonalInputKeepsItsMagnitudesAsSingularValues) {
    for (const Decomposer& d : kDecomposers) {
        SCOPED_TRACE(d.name);
        Matrix<double> A = matrix_of(2, 2, {3, 0, 0, -2});
        std::vector<double> w;
        Matrix<double> V;
        d.run(A, w, V);
        ASSERT_EQ(w.size(), 2u);
        // The values may come in either order, hence max and min. The minus sign of -2 has to go
        // into U or V, because singular values are not negative.
        EXPECT_NEAR(std::max(w[0], w[1]), 3.0, 1e-15);
        EXPECT_NEAR(std::min(w[0], w[1]), 2.0, 1e-15);
    }
}

// An empty matrix is valid input: w and V are emptied too and nothing is thrown. A matrix whose
// block was released is refused by the next test instead.
TEST(SvdDecomposition, EmptyMatrixGivesNoValues) {
    for (const Decomposer& d : kDecomposers) {
        SCOPED_TRACE(d.name);
        Matrix<double> A;
        std::vector<double> w{1.0};
        Matrix<double> V(2, 2);
        d.run(A, w, V);
        EXPECT_FALSE(A.isValid());
        EXPECT_TRUE(w.empty());
        EXPECT_EQ(V.rows, 0);
        EXPECT_EQ(V.cols, 0);
    }
}

TEST(SvdDecomposition, MatrixWithoutBlockIsRefused) {
    for (const Decomposer& d : kDecomposers) {
        SCOPED_TRACE(d.name);
        Matrix<double> A(3, 3);
        A.release();
        std::vector<double> w;
        Matrix<double> V;
        EXPECT_THROW(d.run(A, w, V), const char*);
    }
}

TEST(Svdcmp, NonFiniteInputThrowsNoConvergence) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Shape cases[] = {
        {"NaN element", matrix_of(3, 3, {1, 2, 3, 4, nan, 6, 7, 8, 10})},
        {"infinite element", matrix_of(3, 2, {1, inf, 3, 4, 5, 6})},
    };
    for (const Shape& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<double> A(c.a);
        std::vector<double> w;
        Matrix<double> V;
        try {
            svdcmp(A, w, V);
            ADD_FAILURE() << "no exception";
        } catch (const char* message) {
            // The exact text is compared, so rewording the message in svdcmp breaks this test.
            EXPECT_STREQ(message, "no convergence in 30 svdcmp iterations");
        }
    }
}

// Squaring directly would fail for the extreme cases: 1e200 squared exceeds the double range, and
// 1e-200 squared underflows to 0. With two zeros, a method that divides by the larger argument
// must avoid 0 / 0.
TEST(Hypotenuse, AvoidsOverflowAndUnderflow) {
    struct Case {
        const char* name;
        double a, b, expected;
    };
    const Case cases[] = {
        {"both zero", 0, 0, 0},
        {"3, -4", 3, -4, 5},
        {"negative zero and 5", -0.0, 5, 5},
        {"huge", 1e200, 1e200, 1.4142135623730951e200},
        {"tiny", 1e-200, -1e-200, 1.4142135623730951e-200},
        {"one dominates", 1e300, 1, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(hypotenuse(c.a, c.b), c.expected);
    }
}

// Rotation about z by `angle`, embedded in a 4 x 4 homogeneous transform with
// the upper 3 x 3 block scaled by `scale`.
Matrix<double> scaled_rotation(double angle, double scale) {
    const double c = std::cos(angle), s = std::sin(angle);
    // The scale applies to the upper 3 x 3 block only; the corner element stays 1.
    return matrix_of(
        4, 4,
        {scale * c, -scale * s, 0, 0, scale * s, scale * c, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1});
}

// The singular values are in effect replaced by 1, which removes uniform and uneven scale alike:
// diag(2, 5, 0.5) becomes the identity. An empty matrix is accepted and stays empty.
TEST(Orthogonalize, ScaledRotationBecomesTheRotation) {
    Matrix<double> A = scaled_rotation(0.7, 2.5);
    orthogonalize(A);
    const Matrix<double> R = scaled_rotation(0.7, 1.0);
    expect_matrix_near(A, R, 1e-12);

    Matrix<double> D = matrix_of(3, 3, {2, 0, 0, 0, 5, 0, 0, 0, 0.5});
    orthogonalize(D);
    expect_matrix_near(D, identity_of(3), 1e-12);

    Matrix<double> empty;
    orthogonalize(empty);
    EXPECT_FALSE(empty.isValid());
}

TEST(Orthogonalize, NoisyMatrixBecomesOrthonormal) {
    Matrix<double> A = scaled_rotation(-1.1, 1.0);
    const Matrix<double> noise = random_matrix(4, 4, 9);
    // All 16 elements are disturbed, the last row included, so the result is orthonormal as a 4 x
    // 4 matrix but only close to the rotation it came from.
    for (int i = 0; i < 16; ++i) A.data[i] += 0.01 * noise.data[i];
    orthogonalize(A);
    expect_matrix_near(product(transposed(A), A), identity_of(4), 1e-12);
    expect_matrix_near(A, scaled_rotation(-1.1, 1.0), 0.02);
}

TEST(OrthogonalizeScaled, RestoresAScaledRotationFromANoisyOne) {
    Matrix<double> A = scaled_rotation(0.4, 2.0);
    const Matrix<double> noise = random_matrix(4, 4, 11);
    // Only the first three rows are disturbed, translation column included; the last row stays (0,
    // 0, 0, 1).
    for (int i = 0; i < 12; ++i) A.data[i] += 1e-3 * noise.data[i];
    orthogonalizeScaled(A);
    const Matrix<double> upper =
        matrix_of(3, 3,
                  {A.at(0, 0), A.at(0, 1), A.at(0, 2), A.at(1, 0), A.at(1, 1), A.at(1, 2),
                   A.at(2, 0), A.at(2, 1), A.at(2, 2)});
    // For a rotation scaled by s, the product of transpose and block is s * s times the identity,
    // here 2 * 2 = 4. The scale must therefore survive, unlike in orthogonalize.
    expect_matrix_near(product(transposed(upper), upper),
                       matrix_of(3, 3, {4, 0, 0, 0, 4, 0, 0, 0, 4}), 1e-2);
    expect_matrix_near(A, scaled_rotation(0.4, 2.0), 5e-3);
    EXPECT_NEAR(A.at(3, 3), 1.0, 1e-6);
}

// 4 x 3 and 3 x 4 test each dimension on its own. The empty matrix is refused here, although
// orthogonalize accepts it.
TEST(OrthogonalizeScaled, RefusesMatricesSmallerThanFourByFour) {
    const Shape cases[] = {
        {"3 x 3", identity_of(3)},
        {"4 x 3", random_matrix(4, 3, 1)},
        {"3 x 4", random_matrix(3, 4, 1)},
        {"empty", Matrix<double>()},
    };
    for (const Shape& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<double> A(c.a);
        EXPECT_THROW(orthogonalizeScaled(A), const char*);
    }
}

}  // namespace
