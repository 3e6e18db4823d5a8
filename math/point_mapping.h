#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Single-precision matrices applied to single-precision points. The matrix
// is read at fixed positions of its row-major block; its shape is checked
// first and a matrix of the wrong shape or without a block is refused with a
// thrown text. Results are new values; inputs are never changed. No state.

// Plane homography H (3 x 3) with division by the third coordinate
// w = h6 x + h7 y + h8. A point with w = 0 maps to infinite or NaN
// coordinates, as IEEE arithmetic gives them; nothing is thrown for it.
Point2f applyHomography(const Matrix<float>& H, const Point2f& p);
std::vector<Point2f> applyHomographyToPoints(const Matrix<float>& H,
                                             const std::vector<Point2f>& points);

// Linear map M (3 x 3) of space points, without division.
Point3f rotatePointF(const Matrix<float>& M, const Point3f& p);
std::vector<Point3f> rotatePointsF(const Matrix<float>& M, const std::vector<Point3f>& points);

// Rigid or affine transform in the first three rows of a matrix with four
// columns: linear part in columns 0 to 2, translation in column 3. A fourth
// row is ignored (no perspective division).
Point3f transformPointF(const Matrix<float>& M, const Point3f& p);
