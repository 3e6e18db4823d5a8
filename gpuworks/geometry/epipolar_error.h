#pragma once

#include <functional>
#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Robust agreement of two views' corresponding image points with the
// epipolar matrix estimated from them. Lists or sets of unequal size throw a
// text naming the function. No state; any thread (as far as the lens
// correction allows).

// The lens correction applied to each image point: coefficients (k0, k1, k2)
// and a point, returning the corrected point.
using LensCorrection = std::function<Point2f(const double k[3], Point2f)>;

// Corrects a[i] and b[i] (x and y, in single precision) with `correct` and
// the coefficients k, and returns the square root of robustEpipolarError of
// the homogeneous point sets; F receives the final estimate.
double lensEpipolarError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                         Matrix<double>& F, const double k[3], const LensCorrection& correct);

// F from all pairs, the worst 5 % of pairs (by the clamped squared distance of
// x2 from the epipolar line F x1) dropped, F again from the rest; returns the
// mean squared distance over the kept pairs with each |x2 . l| clamped at 3.5.
// The clamps act on |x2 . l|, so the result does not depend on F's sign.
// Pairs whose line has no direction are left out of the ranking and add
// nothing; none usable gives NaN. X1, X2: 3 x N.
float robustEpipolarError(Matrix<double> X1, Matrix<double> X2, Matrix<double>& F);
