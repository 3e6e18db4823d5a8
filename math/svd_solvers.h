#pragma once

#include <vector>

#include "Matrix.h"

// Linear solvers on Matrix<double> through svdDecompose. No state; calls on
// different arguments may run on any threads at once. Inconsistent sizes and
// matrices with elements but no block are refused with a thrown text.

// x receives the n values of the right singular vector of A (m x n, any m)
// that belongs to its smallest non-negative singular value, an exact zero
// included, so a rank-deficient A gives a true null vector; the lowest index
// wins ties, and when no value is non-negative (all NaN or unconverged) the
// first column of V is taken. Unit length; the sign is the decomposition's.
// An empty A gives an empty x.
void solveHomogeneous(const Matrix<double>& A, std::vector<double>& x);

// Null vector x of the row-major 4 x 4 matrix M, scaled to first component 1:
// p1 = x1 / x0, p2 = x2 / x0, p3 = x3 / x0. A first component below 1e-10 in
// magnitude is taken as 1 (the three values are then returned undivided).
void solveHomogeneous4(const double M[16], double& p1, double& p2, double& p3);

// Least-squares, minimum-norm solution of A x = b (A m x n, b m values): x
// receives n values; singular values below 1e-6 of the largest are dropped.
void svdSolve(const Matrix<double>& A, const std::vector<double>& b, std::vector<double>& x);

// x = V diag(1/w) U^T b from a decomposition (U m x n, w n values, V n x n),
// a component whose singular value is exactly 0 contributing 0. b holds m
// values; x must already hold n values and is written in place.
void svdBackSubstitute(const Matrix<double>& U, const std::vector<double>& w,
                       const Matrix<double>& V, const std::vector<double>& b,
                       std::vector<double>& x);
