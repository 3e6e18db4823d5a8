#pragma once

#include <vector>

#include "vectors.h"

// The point with the least summed squared distance to the rays origins[i] +
// s directions[i], i < directions.size(): the solution of the normal
// equations (sum M_i) x = sum M_i p_i with M_i = I - u_i u_i^T, u_i the
// direction divided by its length in single precision. The sum is inverted
// by the matrix inverse of the templates, which gives the identity (so the
// result is the right-hand side) for |det| < 1e-16. Fewer than two rays give
// (0, 0, 0). origins must hold at least as many entries as directions, else
// a text naming the function is thrown. Directions must not be zero. Pure;
// any thread.
Point3d intersectRays(const std::vector<Point3d>& origins, const std::vector<Point3d>& directions);
