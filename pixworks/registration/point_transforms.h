#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Point lists mapped by a row-major float transform acting on column
// vectors (x, y, 1). Point k of the result depends on point k of the input
// only; the order is kept. Nothing is divided. A matrix of the wrong shape
// or without a block throws a text naming the function.

// (m00 x + m01 y + m02, m10 x + m11 y + m12): the first two rows of a matrix
// of three columns and at least two rows; the third row is not read.
std::vector<Point2f> transformPoints(const Matrix<float>& m, const std::vector<Point2f>& p);

// (x, y, w) = m (x, y, 1) with the full 3 x 3 matrix.
std::vector<Point3f> transformPointsHomogeneous(const Matrix<float>& m,
                                                const std::vector<Point2f>& p);
