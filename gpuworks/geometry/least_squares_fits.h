#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Closed-form least-squares maps from a list a (source) onto a list b
// (target), pair i being (a[i], b[i]). Each fit solves its normal equations
// once with the matrix inverse of the templates; a singular normal matrix
// gives B itself (the inverse falls back to the identity), so empty lists
// give zeros. M is resized and overwritten. Lists of different length throw
// a text naming the function; the planar forms first write the size line
// ("a.size()!=b.size()" as a diagnostic line). The error forms return the
// mean squared residual, NaN for empty lists. No state; any thread.

// M (3 x 3) minimising the sum of |M a_i - b_i|^2: M = (sum b a^T)(sum a a^T)^-1.
void fitLinear3D(const std::vector<Point3d>& a, const std::vector<Point3d>& b, Matrix<double>& M);
double fitLinear3DError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                        Matrix<double>& M);

// M (4 x 4) minimising the sum of |M (a_i, 1) - (b_i, 1)|^2.
void fitAffine3D(const std::vector<Point3d>& a, const std::vector<Point3d>& b, Matrix<double>& M);
double fitAffine3DError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                        Matrix<double>& M);

// M (3 x 3) minimising the plane residual of (u, v) against M (x, y, 1); z is
// not read by the fit. The error form applies M to (x, y, z) as stored and
// sums the x and y differences only.
void fitPlanarAffine(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                     Matrix<double>& M);
double fitPlanarAffineError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                            Matrix<double>& M);

// M (2 x 2) minimising the sum of |M (x, y) - (u, v)|^2; returns the mean
// squared distance over x, y and z between b_i and a_i mapped by M embedded
// in a 3 x 3 homography (linear2DToHomogeneous). Lists of different length:
// the size line, -1.0, M untouched.
double fitPlanarLinearError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                            Matrix<double>& M);
