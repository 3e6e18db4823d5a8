#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

// Similarity T (4 x 4) mapping p to s (p - c), c the centroid of the first n
// points of a (all for n < 1), s = 8 / rms distance from c, so the mapped
// points have an rms distance of 8 from the origin. Returns s. Coincident
// points give an infinite s, an empty list NaN; both are left in T for the
// caller. Throws when n exceeds the list. No state; any thread.
double normalizePointsTransform(const std::vector<Point3d>& a, Matrix<double>& T, int n);
