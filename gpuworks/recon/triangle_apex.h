#pragma once

#include "vectors.h"

// A point above the centroid of the triangle a, b, c: the centroid plus the
// unit normal (b - a) x (c - a) times factor sqrt(|(b - a) x (c - a)|); a
// degenerate triangle gives its centroid. Pure; any thread.
Point3d triangleApex(const Point3d& a, const Point3d& b, const Point3d& c, double factor);
