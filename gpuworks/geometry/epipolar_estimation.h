#pragma once

#include "Matrix.h"

// Two-view epipolar matrix F (x2^T F x1 = 0) by the normalised eight-point
// scheme. Point sets are 3 x N Matrix<double>, one column (x, y, w) per point.
// Sets of another shape, or of unequal size, throw a text naming the
// function. No state; any thread.

// Dehomogenises x and y (w stays), moves the centroid to the origin and
// scales the mean distance from it to sqrt(2); T (3 x 3) maps each incoming
// (x / w, y / w, 1) onto its new point. A set without spread (no points, or
// all at one place) is centred with scale 1.
void normalizePoints2D(Matrix<double>& points, Matrix<double>& T);

// D (d^2 x N) with D[k][i] = B[k / d][i] A[k % d][i]: column i is the
// Kronecker product of point i of B with point i of A (d = row count).
void epipolarDesignMatrix(const Matrix<double>& A, const Matrix<double>& B, Matrix<double>& D);

// F (3 x 3, unit Frobenius norm, no rank-2 step) from x1 (first view) and x2
// (second view), read only; the null vector of D D^T undone by the two
// normalisations. Returns 0.
int estimateEpipolarMatrix(const Matrix<double>& x1, const Matrix<double>& x2, Matrix<double>& F);
