/*
 * Solves homogeneous and least-squares systems from the factors svdDecompose returns. The
 * homogeneous solver picks one column of V; svdSolve zeroes the small singular values and leaves
 * the rest to svdBackSubstitute. Inputs are copied before decomposition because svdDecompose
 * overwrites its argument.
 */
#include "svd_solvers.h"

#include <algorithm>
#include <cmath>

#include "require_block.h"
#include "svd_decompose.h"

namespace {

// Starting at 0 ignores negative values, and std::max keeps its first argument when the second is
// NaN, so NaN is ignored too.
double largest_or_zero(const std::vector<double>& w) {
    double largest = 0.0;
    for (double value : w) largest = std::max(largest, value);
    return largest;
}

}  // namespace

void solveHomogeneous(const Matrix<double>& A, std::vector<double>& x) {
    require_block(A, "solveHomogeneous: matrix without block");
    const int n = A.cols;
    x.assign(static_cast<size_t>(std::max(n, 0)), 0.0);
    if (n <= 0) return;
    Matrix<double> U(A);
    std::vector<double> w;
    Matrix<double> V;
    svdDecompose(U, w, V);
    double running_minimum = largest_or_zero(w) + 100.0;
    int index = 0;
    for (int i = 0; i < n; ++i) {
        // NaN fails both comparisons, and the strict < keeps the first of equal values. With w =
        // {5, 0, 2} the minimum starts at 105, falls to 5, then to 0, and column 1 is taken.
        if (w[i] >= 0.0 && w[i] < running_minimum) {
            running_minimum = w[i];
            index = i;
        }
    }
    for (int k = 0; k < n; ++k) x[k] = V.at(k, index);
}

void solveHomogeneous4(const double M[16], double& p1, double& p2, double& p3) {
    if (!M) throw "solveHomogeneous4: no matrix";
    const Matrix<double> T(4, 4, M);
    if (!T.isValid()) throw "solveHomogeneous4: out of memory";
    std::vector<double> x;
    solveHomogeneous(T, x);
    double x0 = x[0];
    if (std::fabs(x0) < 1e-10) x0 = 1.0;
    // Division cancels the arbitrary sign of the vector: (0.5, 0.5, 0.5, -0.5) and its negative
    // both give 1, 1, -1.
    p1 = x[1] / x0;
    p2 = x[2] / x0;
    p3 = x[3] / x0;
}

void svdSolve(const Matrix<double>& A, const std::vector<double>& b, std::vector<double>& x) {
    require_block(A, "svdSolve: matrix without block");
    if (b.size() < static_cast<size_t>(std::max(A.rows, 0)))
        throw "svdSolve: b holds fewer values than A has rows";
    x.assign(static_cast<size_t>(std::max(A.cols, 0)), 0.0);
    Matrix<double> U(A);
    std::vector<double> w;
    Matrix<double> V;
    svdDecompose(U, w, V);
    const double threshold = 1e-6 * largest_or_zero(w);
    // The threshold is at least 0, so a negative value is dropped as well. With a largest value of
    // 10, everything below 1e-5 becomes exactly 0, which is what svdBackSubstitute tests for.
    for (double& value : w)
        if (value < threshold) value = 0.0;
    svdBackSubstitute(U, w, V, b, x);
}

void svdBackSubstitute(const Matrix<double>& U, const std::vector<double>& w,
                       const Matrix<double>& V, const std::vector<double>& b,
                       std::vector<double>& x) {
    const int m = U.rows;
    const int n = U.cols;
    require_block(U, "svdBackSubstitute: U without block");
    require_block(V, "svdBackSubstitute: V without block");
    if (V.rows != n || V.cols != n) throw "svdBackSubstitute: U is not m x n with V n x n";
    if (w.size() < static_cast<size_t>(n) || x.size() < static_cast<size_t>(n) ||
        b.size() < static_cast<size_t>(m))
        throw "svdBackSubstitute: w and x need n values, b needs m";
    std::vector<double> tmp(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        if (w[j] == 0.0) continue;
        double s = 0.0;
        for (int i = 0; i < m; ++i) s += U.at(i, j) * b[i];
        tmp[j] = s / w[j];
    }
    // b has been read completely into tmp by now, so writing x can no longer affect the
    // projections.
    for (int r = 0; r < n; ++r) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += V.at(r, j) * tmp[j];
        x[r] = s;
    }
}
