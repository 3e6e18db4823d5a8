#pragma once

#include "Matrix.h"

// Homogeneous transforms built one elementary transform at a time. Transforms
// act on column vectors with the translation in the last column; angles are
// in radians. Each composition replaces m by m * T (T the elementary
// transform), so the transform of the last call acts first on a point. m may
// have any number of rows but must have 3 (plane) or 4 (space) columns, else
// the product throws " not equ sizes of matrix mult! " and m is unchanged.

// n x n identity; n = 0 gives a matrix without a block; n < 0 throws.
Matrix<double> identityMatrix(int n);
Matrix<float> identityMatrixF(int n);

void translate2D(Matrix<double>& m, double tx, double ty);
void translate2D(Matrix<float>& m, float tx, float ty);
void translate3D(Matrix<double>& m, double tx, double ty, double tz);
void translate3D(Matrix<float>& m, float tx, float ty, float tz);
void scale2D(Matrix<double>& m, double sx, double sy);
void scale2D(Matrix<float>& m, float sx, float sy);
void scale3D(Matrix<double>& m, double sx, double sy, double sz);
void scale3D(Matrix<float>& m, float sx, float sy, float sz);
// Counter-clockwise in the plane.
void rotate2D(Matrix<double>& m, double a);
void rotate2D(Matrix<float>& m, float a);
// Counter-clockwise about the axis (x, y, z) seen from its tip; the axis is
// normalised. A zero axis gives NaN in the rotated columns.
void rotate3D(Matrix<double>& m, double a, double x, double y, double z);
void rotate3D(Matrix<float>& m, float a, float x, float y, float z);

// Writes the caption and a line per row to standard output (not flushed):
// each element rounded to float, 0 below 1e-12 in magnitude, right-aligned in
// 15 characters in %g form; then one empty line.
void printMatrix(const char* caption, const Matrix<double>& m);
void printMatrix(const char* caption, const Matrix<float>& m);
