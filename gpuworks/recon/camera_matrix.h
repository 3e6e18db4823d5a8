#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Full camera matrices P = [K R | -K R C; 0 0 0 1] (4 x 4, row-major; K upper
// triangular, R a rotation, C the camera centre): direct linear estimation
// and decomposition. No caller in the system. Pure but for their printouts;
// any thread (estimateCameraMatrix reads pointRef->H).

// P's first three rows from the null vector of A^T A, A the 2N x 12 DLT
// system of the points (3 x N, rows x, y, z) and their image positions
// (2 x N, rows u, v), unnormalised; row 3 is (0, 0, 0, 1). A text thrown by
// the null-space solve is printed as "<text> mess" and leaves the three rows
// zero. Both matrices need N columns (the image positions at least N), else
// a text naming the function is thrown.
Matrix<double> estimateProjectionDLT(const Matrix<double>& points, const Matrix<double>& image);

// The DLT on image positions scaled by 2 / H (H of pointRef), undone on rows
// 0 and 1 of the result: a camera matrix in pixels. image needs at least as
// many entries as points.
Matrix<double> estimateCameraMatrix(const std::vector<Point3d>& points,
                                    const std::vector<Point2f>& image);

// A = Q R (Q m x n, R n x n upper triangular with a non-negative diagonal) by
// Householder QR, the signs of R's negative diagonal entries moved into Q.
// When det Q differs from 1 by more than 1e-8, prints "<det> m_det(q)" and Q,
// R and A under the captions "q", "r" and "rc". A needs m >= n, else a text
// naming the function is thrown.
void qrPositiveDiagonal(const Matrix<double>& A, Matrix<double>& Q, Matrix<double>& R);

// rotation = Q^T and K = R^-1 of the QR of the inverse of P's 3 x 3 block,
// K scaled to K[2][2] = 1; centre = the last column of P^-1, not divided by
// its fourth entry. A singular block is not detected (its inverse is the
// identity). P must be 4 x 4.
void decomposeCameraMatrix(const Matrix<double>& P, Matrix<double>& rotation, Matrix<double>& K,
                           double centre[3]);
