#pragma once

#include <cstddef>
#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Least-squares affine transform M between corresponding points a[i] -> b[i]
// as a homogeneous matrix acting on column vectors: 3 x 3 in the plane, 4 x 4
// in space, last row (0, ..., 0, 1) up to rounding. Solves the normal
// equations M = B A^-1 with A = sum p p^T and B = sum q p^T over the
// homogeneous points p of a and q of b; no weights, no outlier rejection.
// The output is resized and overwritten. Lists of different length throw
// "a.size()!=b.size()" and leave the output untouched.
//
// Degenerate sets (fewer than 3 points or all on a line in the plane, fewer
// than 4 or all on a plane in space): the double plane forms and the space
// forms return B (the closed-form inverse gives the identity for a singular
// A); the float plane forms return the identity unless |det A| > 0.001, an
// absolute gate that grows with the fourth power of the coordinate scale.
// The float forms accumulate in single precision. Plane forms given space
// points use x and y only.
void estimateAffine(const std::vector<Point2d>& a, const std::vector<Point2d>& b,
                    Matrix<double>& out);
void estimateAffine(const std::vector<Point2f>& a, const std::vector<Point2f>& b,
                    Matrix<float>& out);
void estimateAffine(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                    Matrix<double>& out);
void estimateAffine(const std::vector<Point3f>& a, const std::vector<Point3f>& b,
                    Matrix<float>& out);
void estimateAffine3D(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                      Matrix<double>& out);
void estimateAffine3D(const std::vector<Point3f>& a, const std::vector<Point3f>& b,
                      Matrix<float>& out);
// The float plane fit of the n points a[i] -> b[i] into the row-major 3 x 3
// array out, without a matrix.
void estimateAffine(const Point2f* a, const Point2f* b, size_t n, float out[9]);
// The space fit of the n points a[i] -> b[i] into the row-major 4 x 4 array
// out, without a matrix.
void estimateAffine3D(const Point3d* a, const Point3d* b, size_t n, double out[16]);
// kAffineBatch such fits at once, one per lane, their steps interleaved:
// point i of fit h is (ax, ay)[i kAffineBatch + h] -> (bx, by)[i kAffineBatch + h];
// element k of fit h goes to out[k][h], the same bits as the fit alone, for
// the first `rows` rows (3, or 2 for the affine part alone: out[6 .. 8]
// left as they are). AVX2 where the processor has it (the same bits).
constexpr int kAffineBatch = 8;
void estimateAffineBatch(const float* ax, const float* ay, const float* bx, const float* by,
                         size_t n, float (*out)[kAffineBatch], int rows = 3);
