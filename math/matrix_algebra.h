#pragma once

#include "Matrix.h"

// Matrix product, determinant and inverse on Matrix<double> and Matrix<float>.
//
// A square operation takes its size n from the column count and reads the
// leading n x n block; a matrix with more rows than columns therefore gives
// the result of that block (an inverse is n x n), one with fewer rows than
// columns, or with elements but no block, is refused with a thrown text.
// Sizes 2, 3 and 4 have closed forms; other sizes go to the dense numerics
// (double) or throw (float). Results are new matrices. No state, no locks.

// a * b, a.rows x b.cols. Throws " not equ sizes of matrix mult! " when
// a.cols != b.rows. The float form sums single-precision products in double.
Matrix<double> multiply(const Matrix<double>& a, const Matrix<double>& b);
Matrix<float> multiply(const Matrix<float>& a, const Matrix<float>& b);

// Double: closed forms for n = 2, 3, 4, LU otherwise (1.0 for n = 0).
// Float: n = 2, 3, 4 only, otherwise throws "unsupport dim!".
double determinant(const Matrix<double>& m);
float determinant(const Matrix<float>& m);

// For n = 2 and 3 a determinant below 1e-16 in magnitude (strictly) gives the
// identity; for n = 4 an exactly zero determinant does. Double: LU for other
// n (empty for n = 0). Float: other n throw "unsupported dim!".
Matrix<double> inverse(const Matrix<double>& m);
Matrix<float> inverse(const Matrix<float>& m);

// Closed-form 4 x 4 inverse of 16 row-major elements. Returns 1 with dst
// written, or 0 with dst unchanged when the determinant is exactly zero.
// src and dst may be the same array.
int invert4x4(const double* src, double* dst);
int invert4x4F(const float* src, float* dst);

// The closed forms behind multiply, determinant and inverse for n = 2, 3 and
// 4, on row-major n x n arrays, with the same arithmetic and the same
// singularity rules: the same bits as the Matrix forms. out must not be an
// input.
template <typename T>
void multiplySquare(const T* a, const T* b, int n, T* out);
template <typename T>
T determinantSquare(const T* a, int n);
template <typename T>
void inverseSquare(const T* a, int n, T* out);

// LU inverse of m in place (any n, no singularity test); returns a copy.
Matrix<double> inverseInPlace(Matrix<double>& m);
// LU determinant for any n.
double determinantLU(const Matrix<double>& m);

// a = U diag(W) V^T: U m x n, W 1 x n (unsorted singular values), V n x n.
// Returns the decomposition's result (1 when every value converged).
int svdMatrices(const Matrix<double>& a, Matrix<double>& U, Matrix<double>& W, Matrix<double>& V);
// x (1 x n) gets the right singular vector of the smallest singular value.
// Returns the smallest over the largest singular value truncated toward zero
// (1 when all are equal or n < 2, else 0; 0 for a zero matrix).
int nullVector(const Matrix<double>& a, Matrix<double>& x);
