#pragma once

#include <vector>

#include "vectors.h"

class ReconRandom;

// Planes a x + b y + c z + d = 0 with d = 1, given as (a, b, c, d, s) with
// s = 1 / sqrt(a^2 + b^2 + c^2), so that s times the plane value of a point
// is its signed distance.

// The plane through p0, p1, p2 by Cramer's rule; false, with the outputs
// untouched, when |det(p0; p1; p2)| < 1e-12 (collinear points, or a plane
// through the origin). Pure; any thread.
bool planeThroughPoints(const Point3d& p0, const Point3d& p1, const Point3d& p2, double& a,
                        double& b, double& c, double& d, double& s);

// Random-sample plane fit: a sample of m = min(max(400, n / 16), n) points of
// a shuffled permutation, 1024 triples drawn from it, each scored by the sum
// of its distances capped at t (the scoring of a triple stops once it exceeds
// the best so far). plane[0 .. 4] receives the best (a, b, c, 1, s); prints
// and returns the best sum over m (single precision) as " meanDist". The
// draws come from `random` in the pattern the C library's rand would make
// (two per swap, three per triple, each modulo the list length). Below three
// points nothing is drawn; without a triple that beats the start 2 n t,
// plane is (0, 0, 0, 1, 0) and the result 2 t (NaN for no points).
double fitPlaneRansac(const std::vector<Point3d>& points, double plane[5], double t,
                      ReconRandom& random);
