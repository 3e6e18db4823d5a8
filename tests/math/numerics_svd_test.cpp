/*
 * Checks the SVD routines mostly through properties that a correct answer must have: the factors
 * multiply back to the input, their columns are orthonormal and the number of significant values
 * equals the rank. decompose runs mtxSVD into fresh buffers, and recompose and
 * orthonormality_error judge what comes back. Further tests pin signs, order and empty sizes, and
 * then cover the condition number, the solver and the back-substitution built on the same factors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "math/numerics_test_matrices.h"
#include "numerics.h"

namespace {

struct Svd {
    // All arrays are row-major; u is m x n and v is n x n. v holds V itself, not its transpose,
    // which is why recompose reads v[j * n + k].
    std::vector<double> u, w, v;
    int result = 0;
};

Svd decompose(const std::vector<double>& a, int m, int n) {
    Svd s;
    // The outputs start at -7 so that an entry mtxSVD failed to write shows up as a wrong value
    // instead of passing as a plausible zero.
    s.u.assign(static_cast<size_t>(m) * n, -7.0);
    s.w.assign(n, -7.0);
    s.v.assign(static_cast<size_t>(n) * n, -7.0);
    std::vector<double> rv1(n);
    s.result = mtxSVD(a.data(), m, n, s.u.data(), s.w.data(), s.v.data(), rv1.data());
    return s;
}

// U diag(w) V^T.
std::vector<double> recompose(const Svd& s, int m, int n) {
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) a[i * n + j] += s.u[i * n + k] * s.w[k] * s.v[j * n + k];
    return a;
}

// Largest deviation of the Gram matrix of the selected columns from the identity.
double orthonormality_error(const std::vector<double>& q, int rows, int cols,
                            const std::vector<bool>& selected) {
    double worst = 0.0;
    for (int p = 0; p < cols; ++p)
        for (int r = 0; r < cols; ++r) {
            // Columns of U that belong to a zero singular value need not be orthonormal, so
            // callers can leave them out. For selected columns (1, 0) and (0, 2) the result is 3,
            // from 4 - 1.
            if (!selected[p] || !selected[r]) continue;
            double dot = 0.0;
            for (int i = 0; i < rows; ++i) dot += q[i * cols + p] * q[i * cols + r];
            worst = std::fmax(worst, std::fabs(dot - (p == r ? 1.0 : 0.0)));
        }
    return worst;
}

struct Shape {
    const char* name;
    int m, n, rank;  // rank 0: full random matrix
};

TEST(MtxSvd, SeededMatricesFactorIntoOrthonormalFactors) {
    const Shape shapes[] = {
        {"1x1", 1, 1, 0},          {"2x1", 2, 1, 0},          {"2x2", 2, 2, 0},
        {"3x3", 3, 3, 0},          {"4x3", 4, 3, 0},          {"9x9", 9, 9, 0},
        {"20x4", 20, 4, 0},        {"50x7", 50, 7, 0},        {"200x9", 200, 9, 0},
        {"100x100", 100, 100, 0},  {"10x4 rank 2", 10, 4, 2}, {"6x6 rank 3", 6, 6, 3},
        {"200x9 rank 1", 200, 9, 1}, {"30x30 rank 29", 30, 30, 29},
        {"1x3 wide", 1, 3, 0},     {"3x5 wide", 3, 5, 0},
    };
    uint32_t seed = 11;
    for (const Shape& c : shapes) {
        SCOPED_TRACE(c.name);
        const int m = c.m, n = c.n;
        const std::vector<double> a =
            c.rank ? random_rank_matrix(m, n, c.rank, seed) : random_matrix(m, n, seed);
        ++seed;
        const Svd s = decompose(a, m, n);
        EXPECT_EQ(s.result, 1);
        // Rounding error grows with the size, so the bound does too: 1e-13 for 1x1 and 2e-11 for
        // 200x9.
        const double tolerance = 1e-13 * std::fmax(m, n);
        EXPECT_LT(max_abs_difference(recompose(s, m, n), a), tolerance);
        EXPECT_LT(orthonormality_error(s.v, n, n, std::vector<bool>(n, true)), tolerance);
        double largest = 0.0;
        int nonzero = 0;
        for (double x : s.w) {
            EXPECT_GE(x, 0.0);
            largest = std::fmax(largest, x);
        }
        std::vector<bool> significant(n);
        for (int j = 0; j < n; ++j) {
            // The cutoff is relative to the largest value because a rank-deficient matrix yields
            // rounding residue rather than exact zeros. A 3x5 matrix should keep 3 of its 5
            // values.
            significant[j] = s.w[j] > 1e-10 * largest;
            nonzero += significant[j];
        }
        EXPECT_LT(orthonormality_error(s.u, m, n, significant), tolerance);
        const int expectedRank = c.rank ? c.rank : std::min(m, n);
        EXPECT_EQ(nonzero, expectedRank);
    }
}

TEST(MtxSvd, SmallExamplesKeepTheirSignsAndOrder) {
    struct Case {
        const char* name;
        int m, n;
        // The initialisers below follow this order, with w before u, unlike the order in Svd.
        std::vector<double> a, w, u, v;
    };
    // An SVD is unique only up to signs and order, so these rows fix both. By the steps of
    // PlainSvd, [2] first gives w = -2, U = -1, V = 1, and the final sign flip turns that into w =
    // 2, V = -1. [-2] gives w = 2 directly and needs no flip.
    const Case cases[] = {
        {"[2]", 1, 1, {2}, {2}, {-1}, {-1}},
        {"[-2]", 1, 1, {-2}, {2}, {-1}, {1}},
        {"diag(1,3) unsorted", 2, 2, {1, 0, 0, 3}, {1, 3}, {-1, 0, 0, -1}, {-1, 0, 0, -1}},
        {"diag(3,1)", 2, 2, {3, 0, 0, 1}, {3, 1}, {-1, 0, 0, -1}, {-1, 0, 0, -1}},
        {"zero 2x2", 2, 2, {0, 0, 0, 0}, {0, 0}, {1, 0, 0, 1}, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Svd s = decompose(c.a, c.m, c.n);
        EXPECT_EQ(s.result, 1);
        EXPECT_LT(max_abs_difference(s.w, c.w), 1e-15);
        EXPECT_LT(max_abs_difference(s.u, c.u), 1e-15);
        EXPECT_LT(max_abs_difference(s.v, c.v), 1e-15);
    }
}

TEST(MtxSvd, WideRowGivesOneNonZeroValue) {
    const Svd s = decompose({1, 2, 3}, 1, 3);
    // Values come back unsorted, so the test sorts a copy before looking for the one non-zero
    // value, the row's length sqrt(1 + 4 + 9).
    std::vector<double> sorted = s.w;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[0], 0.0, 1e-15);
    EXPECT_NEAR(sorted[1], 0.0, 1e-15);
    EXPECT_NEAR(sorted[2], std::sqrt(14.0), 1e-14);
}

TEST(MtxSvd, InputIsNotModified) {
    const std::vector<double> a = random_matrix(5, 3, 3);
    // decompose hands this vector's own buffer to mtxSVD, so a write through the input pointer
    // would make it differ from a.
    std::vector<double> copy = a;
    decompose(copy, 5, 3);
    EXPECT_EQ(copy, a);
}

TEST(MtxSvd, EmptySizesTouchNoArray) {
    double rv1 = 0.0;
    EXPECT_EQ(mtxSVD(nullptr, 3, 0, nullptr, nullptr, nullptr, &rv1), 1);
    EXPECT_EQ(mtxSVD(nullptr, -2, -1, nullptr, nullptr, nullptr, nullptr), 1);
    // No rows: U is empty, the values are 0 and V is the identity.
    std::vector<double> w(2, -1.0), v(4, -1.0), scratch(2);
    EXPECT_EQ(mtxSVD(nullptr, 0, 2, nullptr, w.data(), v.data(), scratch.data()), 1);
    EXPECT_EQ(w, (std::vector<double>{0, 0}));
    EXPECT_EQ(v, identity_matrix(2));
}

TEST(MtxSvd, ReportsValuesThatDidNotConverge) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN never compares equal to anything, so a convergence test based on equality cannot
    // succeed. The call must still end, and report 0.
    const Svd s = decompose({1, nan, 2, 3, 4, 5}, 3, 2);
    EXPECT_EQ(s.result, 0);
}

TEST(MtxConditionNumber, RatioAndVectorOfTheSmallestValue) {
    std::vector<double> u(4), w(2), v(4), rv1(2), vmin(2, 9.0);
    const std::vector<double> diag13 = {1, 0, 0, 3};
    // The ratio is smallest over largest, so it lies between 0 and 1 and a small result means
    // nearly singular. vmin receives the column of V for the value 1.
    EXPECT_NEAR(mtxConditionNumber(diag13.data(), 2, 2, vmin.data(), u.data(), w.data(), v.data(),
                                   rv1.data()),
                1.0 / 3.0, 1e-15);
    EXPECT_LT(max_abs_difference(vmin, {-1, 0}), 1e-15);

    const double single = -4.0;
    double vsingle = 9.0;
    EXPECT_EQ(mtxConditionNumber(&single, 1, 1, &vsingle, u.data(), w.data(), v.data(), rv1.data()),
              1.0);
    EXPECT_EQ(vsingle, v[0]);

    EXPECT_EQ(mtxConditionNumber(nullptr, 2, 0, vmin.data(), nullptr, nullptr, nullptr, nullptr), 1.0);

    // Smallest and largest value are both 0 here, and 0 / 0 is NaN.
    const std::vector<double> zero(4, 0.0);
    EXPECT_TRUE(std::isnan(
        mtxConditionNumber(zero.data(), 2, 2, vmin.data(), u.data(), w.data(), v.data(), rv1.data())));
}

TEST(MtxConditionNumber, NullVectorOfRankDeficientMatrix) {
    const int m = 12, n = 5;
    const std::vector<double> a = random_rank_matrix(m, n, n - 1, 5);
    std::vector<double> u(m * n), w(n), v(n * n), rv1(n), vmin(n);
    const double ratio =
        mtxConditionNumber(a.data(), m, n, vmin.data(), u.data(), w.data(), v.data(), rv1.data());
    EXPECT_LT(ratio, 1e-14);
    std::vector<double> image(m);
    mtxMulVec(a.data(), vmin.data(), m, n, image.data());
    EXPECT_LT(max_abs_difference(image, std::vector<double>(m, 0.0)), 1e-13);
    // Without the unit length check, a zero vector would pass the test above.
    EXPECT_NEAR(vecDot(vmin.data(), vmin.data(), n), 1.0, 1e-13);
}

class MtxSolveSvd : public ::testing::Test {
protected:
    void solve(const std::vector<double>& a, int m, int n, const std::vector<double>& b) {
        u.assign(m * n, 0.0);
        w.assign(n, 0.0);
        v.assign(n * n, 0.0);
        tmp.assign(n, 0.0);
        x.assign(n, 0.0);
        mtxSolveSVD(a.data(), m, n, x.data(), b.data(), u.data(), w.data(), v.data(), tmp.data());
    }
    std::vector<double> u, w, v, tmp, x;
};

TEST_F(MtxSolveSvd, OverdeterminedConsistentSystemIsSolved) {
    const int m = 8, n = 3;
    const std::vector<double> a = random_matrix(m, n, 21);
    const std::vector<double> truth = {0.5, -2.0, 3.0};
    // The right-hand side is built from truth, so the 8 equations in 3 unknowns agree and the
    // least-squares solution is truth itself.
    solve(a, m, n, multiply(a, truth, m, n, 1));
    EXPECT_LT(max_abs_difference(x, truth), 1e-13);
}

TEST_F(MtxSolveSvd, DuplicatedColumnGivesMinimumNormSolution) {
    // Columns 0 and 1 are equal: x0 + x1 is determined, the minimum-norm split is even.
    const std::vector<double> a = {1, 1, 2, 2, 2, 1, 3, 3, 0, 4, 4, 1};
    const std::vector<double> b = multiply(a, {1.0, 1.0, 1.0}, 4, 3, 1);
    solve(a, 4, 3, b);
    for (double xi : x) EXPECT_TRUE(std::isfinite(xi));
    EXPECT_LT(max_abs_difference(x, {1.0, 1.0, 1.0}), 1e-12);
    // One value must be exactly 0.0, not just tiny: mtxSolveSVD has to clear the negligible value
    // in the caller's w. Dividing by it instead would blow up the solution.
    EXPECT_EQ(std::count(w.begin(), w.end(), 0.0), 1);
}

TEST_F(MtxSolveSvd, EmptySystemWritesNothing) {
    double sentinel = 5.0;
    mtxSolveSVD(nullptr, 3, 0, &sentinel, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(sentinel, 5.0);
}

TEST(MtxSvbksb, SkipsNegligibleSingularValues) {
    // U = I, V = I, w = (2, 1e-30): the second component is dropped.
    const std::vector<double> u = {1, 0, 0, 1}, w = {2, 1e-30}, v = {1, 0, 0, 1}, b = {4, 5};
    std::vector<double> x(2), tmp(2);
    // x[0] is 4 / 2 = 2. Keeping the second component would give 5 / 1e-30 = 5e30.
    mtxSVBKSB(u.data(), w.data(), v.data(), 2, 2, b.data(), x.data(), tmp.data());
    EXPECT_EQ(x, (std::vector<double>{2, 0}));
}

}  // namespace
