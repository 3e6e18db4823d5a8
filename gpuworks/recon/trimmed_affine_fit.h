#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// The 4 x 4 affine map M carrying source[i] onto target[i] (fitAffine3D),
// fitted on all pairs, then twice on the k pairs it fits best (squared
// residuals ranked in single precision, ties by index), k =
// int(double(float(n) float("transPerc")) 0.01) limited to n (a negative or
// above-100 percentage keeps every pair); "transPerc" is read from the block
// "iterate" at every call ("[transPerc] not found" when missing). M is
// resized to 4 x 4 and overwritten.
//
// Unlike the fit as first written: lists of unequal length are refused with
// a thrown text; fewer than 4 pairs in all give the identity; a refit on
// fewer than 4 pairs is skipped, keeping the previous fit (k = 0 gave the
// zero matrix, which maps every point onto the origin).
void trimmedAffineFit(const std::vector<Point3d>& source, const std::vector<Point3d>& target,
                      Matrix<double>& M);
