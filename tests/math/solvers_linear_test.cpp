/*
 * Checks the SVD-based solvers for homogeneous systems A x = 0 and for least squares A x = b. The
 * tests build small systems with known answers, solve them, and compare either the vector itself
 * or its length and residual. A null vector is fixed only up to scale, so expected directions are
 * compared after the sign or one component has been normalised. Refused inputs are reported by
 * throwing a const char* message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solvers_test_support.h"
#include "svd_decompose.h"
#include "svd_solvers.h"

namespace {

double norm_of(const std::vector<double>& x) {
    double s = 0;
    for (double v : x) s += v * v;
    return std::sqrt(s);
}

std::vector<double> times(const Matrix<double>& A, const std::vector<double>& x) {
    std::vector<double> y(static_cast<size_t>(A.rows), 0.0);
    for (int i = 0; i < A.rows; ++i)
        for (int j = 0; j < A.cols; ++j) y[i] += A.at(i, j) * x[j];
    return y;
}

// Expects x = +-expected (unit vectors).
void expect_same_direction(const std::vector<double>& x, const std::vector<double>& expected,
                           double tolerance) {
    ASSERT_EQ(x.size(), expected.size());
    double dot = 0;
    for (size_t i = 0; i < x.size(); ++i) dot += x[i] * expected[i];
    const double sign = dot < 0 ? -1.0 : 1.0;
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(sign * x[i], expected[i], tolerance) << "component " << i;
}

TEST(SolveHomogeneous, RankDeficientMatrixGivesItsTrueNullVector) {
    struct Case {
        const char* name;
        Matrix<double> a;
        std::vector<double> null_vector;
    };
    const double r = 1.0 / std::sqrt(3.0);
    const Case cases[] = {
        {"rows (1, 0), (0, 0): the exact zero singular value is taken",
         matrix_of(2, 2, {1, 0, 0, 0}),
         {0, 1}},
        {"one equation in three unknowns (wide)", matrix_of(1, 3, {0, 0, 2}), {}},
        {"two equations in three unknowns", matrix_of(2, 3, {1, -1, 0, 0, 1, -1}), {r, r, r}},
        {"tall with a repeated column",
         matrix_of(3, 2, {1, 1, 2, 2, 3, 3}),
         {std::sqrt(0.5), -std::sqrt(0.5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five entries, more than any case has columns, so the solver must shrink the vector.
        std::vector<double> x{7, 7, 7, 7, 7};
        solveHomogeneous(c.a, x);
        ASSERT_EQ(x.size(), static_cast<size_t>(c.a.cols));
        EXPECT_NEAR(norm_of(x), 1.0, 1e-12);
        for (double residual : times(c.a, x)) EXPECT_NEAR(residual, 0.0, 1e-12);
        // The single equation 2 z = 0 has a whole plane of solutions, so that case names no vector
        // and only length and residual are tested.
        if (!c.null_vector.empty()) expect_same_direction(x, c.null_vector, 1e-12);
    }
}

TEST(SolveHomogeneous, RecoversAHomographyFromFourCorrespondences) {
    // DLT: each pair (x, y) -> (u, v) gives two rows of an 8 x 9 system (fewer
    // rows than columns) whose null vector is H row by row.
    const double H[9] = {1.2, 0.1, 3.0, -0.2, 0.9, -1.0, 0.01, 0.02, 1.0};
    const double corners[4][2] = {{0, 0}, {10, 0}, {10, 8}, {0, 8}};
    Matrix<double> A(8, 9);
    for (int k = 0; k < 4; ++k) {
        const double x = corners[k][0], y = corners[k][1];
        const double w = H[6] * x + H[7] * y + H[8];
        const double u = (H[0] * x + H[1] * y + H[2]) / w, v = (H[3] * x + H[4] * y + H[5]) / w;
        // Multiplying u by w and writing w out in H[6] to H[8] makes each coordinate one equation
        // linear in H. For the corner (10, 8), w = 0.1 + 0.16 + 1 = 1.26 and u = 15.8 / 1.26,
        // about 12.54.
        const double row_u[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, -u};
        const double row_v[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, -v};
        for (int j = 0; j < 9; ++j) {
            A.at(2 * k, j) = row_u[j];
            A.at(2 * k + 1, j) = row_v[j];
        }
    }
    std::vector<double> h;
    solveHomogeneous(A, h);
    ASSERT_EQ(h.size(), 9u);
    // Dividing by h[8] removes the free factor, sign included, because H[8] is 1.
    for (int j = 0; j < 9; ++j) EXPECT_NEAR(h[j] / h[8], H[j], 1e-9) << "element " << j;
}

TEST(SolveHomogeneous, NoisyTallSystemGivesTheLeastSingularDirection) {
    // Must be a unit vector (0.2304 + 0.36 + 0.4096 = 1), as the projection below subtracts dot *
    // truth without dividing by the squared length.
    const std::vector<double> truth{0.48, -0.6, 0.64};
    Matrix<double> A = random_matrix(20, 3, 21);
    const Matrix<double> noise = random_matrix(20, 1, 22);
    for (int i = 0; i < 20; ++i) {
        // Make each row orthogonal to truth, then disturb it a little.
        double dot = 0;
        for (int j = 0; j < 3; ++j) dot += A.at(i, j) * truth[j];
        for (int j = 0; j < 3; ++j) A.at(i, j) -= dot * truth[j];
        A.at(i, 0) += 1e-6 * noise.data[i];
    }
    std::vector<double> x;
    solveHomogeneous(A, x);
    expect_same_direction(x, truth, 1e-5);
}

// All singular values tie at zero, so any unit vector solves the system. The test pins the choice
// to column 0 of V, and exact equality requires solveHomogeneous to arrive at the same V as
// svdDecompose. An empty matrix is accepted and empties the result.
TEST(SolveHomogeneous, ZeroMatrixGivesTheFirstColumnOfV) {
    const Matrix<double> zero(3, 3);
    Matrix<double> U(zero);
    std::vector<double> w;
    Matrix<double> V;
    svdDecompose(U, w, V);
    std::vector<double> x;
    solveHomogeneous(zero, x);
    ASSERT_EQ(x.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x[k], V.at(k, 0));

    std::vector<double> empty{1, 2};
    solveHomogeneous(Matrix<double>(), empty);
    EXPECT_TRUE(empty.empty());
}

// The null vector is a multiple of (1, 2, 3, 4); p1 to p3 receive components 1 to 3 after division
// by component 0.
TEST(SolveHomogeneous4, ScalesTheNullVectorToFirstComponentOne) {
    // Rows orthogonal to (2, 4, 6, 8) plus one zero row.
    const double M[16] = {2, -1, 0, 0, 0, 3, -2, 0, 4, 0, 0, -1, 0, 0, 0, 0};
    double p1 = 0, p2 = 0, p3 = 0;
    solveHomogeneous4(M, p1, p2, p3);
    EXPECT_NEAR(p1, 2.0, 1e-12);
    EXPECT_NEAR(p2, 3.0, 1e-12);
    EXPECT_NEAR(p3, 4.0, 1e-12);
}

// Component 0 is zero here, so no ratio exists and p1 to p3 are parts of the unit vector, with a
// free sign. The call returns no flag that tells this case from the divided one.
TEST(SolveHomogeneous4, FirstComponentNearZeroLeavesTheVectorUndivided) {
    // Null vector (0, 1, 2, 2) / 3.
    const double M[16] = {1, 0, 0, 0, 0, 2, -1, 0, 0, 0, 1, -1, 0, 0, 0, 0};
    double p1 = 0, p2 = 0, p3 = 0;
    solveHomogeneous4(M, p1, p2, p3);
    const double sign = p1 < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(sign * p1, 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(sign * p2, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(sign * p3, 2.0 / 3.0, 1e-12);
}

TEST(SvdSolve, GivesTheLeastSquaresMinimumNormSolution) {
    struct Case {
        const char* name;
        Matrix<double> a;
        std::vector<double> b;
        std::vector<double> expected;
    };
    // In the line fit, x = 0..3 and y = 1, 3, 4, 7 give slope 9.5 / 5 = 1.9 and intercept 3.75 -
    // 1.9 * 1.5 = 0.9. The shortest solution of 3 x + 4 y = 10 is 10 / 25 * (3, 4). Keeping the
    // singular value 1e-9 would give 1e9 where 0 is expected.
    const Case cases[] = {
        {"square regular", matrix_of(2, 2, {2, 1, 1, 3}), {3, 5}, {0.8, 1.4}},
        {"overdetermined line fit",
         matrix_of(4, 2, {0, 1, 1, 1, 2, 1, 3, 1}),
         {1, 3, 4, 7},
         {1.9, 0.9}},
        {"rank one: minimum norm", matrix_of(2, 2, {1, 1, 1, 1}), {2, 2}, {1, 1}},
        {"value below 1e-6 of the largest is dropped",
         matrix_of(2, 2, {1, 0, 0, 1e-9}),
         {1, 1},
         {1, 0}},
        {"underdetermined", matrix_of(1, 2, {3, 4}), {10}, {1.2, 1.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x{9, 9, 9};
        svdSolve(c.a, c.b, x);
        ASSERT_EQ(x.size(), c.expected.size());
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], c.expected[i], 1e-12) << "component " << i;
    }
}

// With identity U and V the solution is b[i] / w[i]. Unlike svdSolve there is no relative cutoff:
// 3 / 1e-9 = 3e9 is kept. A caller who wants small values ignored must set them to zero first.
TEST(SvdBackSubstitute, SkipsOnlyExactlyZeroSingularValues) {
    const Matrix<double> I = identity_of(2);
    const std::vector<double> b{4, 3};
    std::vector<double> x(2, -1.0);
    svdBackSubstitute(I, {2, 0}, I, b, x);
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    EXPECT_DOUBLE_EQ(x[1], 0.0);
    svdBackSubstitute(I, {2, 1e-9}, I, b, x);
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    EXPECT_NEAR(x[1], 3e9, 1.0);
}

TEST(SvdBackSubstitute, InvertsADecomposition) {
    const Matrix<double> A = random_matrix(5, 3, 31);
    // svdDecompose replaces its first argument by U, so A is copied and stays usable for the
    // right-hand side.
    Matrix<double> U(A);
    std::vector<double> w;
    Matrix<double> V;
    svdDecompose(U, w, V);
    const std::vector<double> truth{0.5, -2, 1};
    std::vector<double> x(3);
    svdBackSubstitute(U, w, V, times(A, truth), x);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], truth[i], 1e-12);
}

TEST(SvdSolvers, InconsistentSizesAreRefused) {
    const Matrix<double> A = random_matrix(3, 2, 1);
    const Matrix<double> I2 = identity_of(2);
    std::vector<double> x(2);
    EXPECT_THROW(svdSolve(A, {1, 2}, x), const char*) << "b shorter than the rows";
    EXPECT_THROW(svdBackSubstitute(I2, {1}, I2, {1, 1}, x), const char*) << "w too short";
    // svdBackSubstitute needs x to have its n entries beforehand, whereas svdSolve sets the size
    // itself.
    std::vector<double> short_x(1);
    EXPECT_THROW(svdBackSubstitute(I2, {1, 1}, I2, {1, 1}, short_x), const char*) << "x too short";
    EXPECT_THROW(svdBackSubstitute(I2, {1, 1}, identity_of(3), {1, 1}, x), const char*)
        << "V not n x n";
    Matrix<double> released(2, 2);
    // A released matrix is refused, although a default-constructed empty one is accepted.
    released.release();
    EXPECT_THROW(solveHomogeneous(released, x), const char*);
}

}  // namespace
