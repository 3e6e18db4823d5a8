#pragma once

#include "vectors.h"

// Signs of two determinants on the caller's doubles, exact whenever no
// product of coordinate differences overflows or underflows. Each is first
// evaluated in double with a bound on its rounding error; only when the bound
// does not settle the sign is it summed again exactly, as a sum of doubles
// that do not overlap.

// Sign of (b - a) x (c - a): +1 when a, b, c turn left (counter-clockwise
// with y up), -1 when they turn right, 0 when they lie on one line.
int orientationSign(double ax, double ay, double bx, double by, double cx, double cy);

// Sign of the determinant of the rows a - d, b - d, c - d (x, y, z each):
// for a, b, c counter-clockwise in (x, y), +1 when d lies below the plane
// through them, -1 above, 0 on it. For points lifted to x * x + y * y, +1
// means d lies inside the circle through a, b and c.
int planeSideSign(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d);
