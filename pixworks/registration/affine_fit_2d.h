#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Least-squares plane affine fits on float points. Transforms are 3 x 3
// row-major float matrices acting on column vectors (x, y, 1).

// m maps a[k] onto b[k] (first list onto second): estimateAffine of
// affine_fit.h. The identity when |det| of the normal matrix is at most
// 0.001 (empty lists, fewer than three points, points on one line); lists
// of different length throw "a.size()!=b.size()" and leave m untouched.
void fitAffine2D(const std::vector<Point2f>& a, const std::vector<Point2f>& b, Matrix<float>& m);

// For each pair (p, q) = (v[2i], v[2i + 1]): p, then c, then q, with
// c = ((p.x + q.x) + (p.y - q.y), (p.y + q.y) + (p.x - q.x)) / 2 in float,
// the midpoint displaced by the swapped half difference (a mirror image
// about the diagonal, not a quarter turn). An odd last point is dropped.
std::vector<Point2f> expandPointPairs(const std::vector<Point2f>& v);
// One pair's three points p, c, q into out[0 .. 2].
inline void expandPointPair(Point2f p, Point2f q, Point2f* out) {
    out[0] = p;
    out[1] = Point2f{((p.x + q.x) + (p.y - q.y)) * 0.5f, ((p.y + q.y) + (p.x - q.x)) * 0.5f};
    out[2] = q;
}
// The same into out (cleared first), reusing its storage.
void expandPointPairs(const std::vector<Point2f>& v, std::vector<Point2f>& out);

// fitAffine2D of expandPointPairs (a) onto expandPointPairs (b).
void fitAffinePairs(const std::vector<Point2f>& a, const std::vector<Point2f>& b, Matrix<float>& m);
