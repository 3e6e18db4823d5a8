#pragma once

#include "lower_hull.h"
#include "vectors.h"

// Scales v to unit length in place; a squared length below 1e-7 counts as
// 1e-7, so (0, 0, 0) stays zero and very short vectors stay short. The
// sentinel is not used.
void normalize3(HullSentinel& s, Point3f& v);
void normalize3(HullSentinel& s, Point3d& v);

// n = (p0 - p1) x (p1 - p2), not normalised, in the points' precision;
// returns n. The sentinel is not used.
Point3f& triangleNormal(HullSentinel& s, const Point3f& p0, const Point3f& p1, const Point3f& p2,
                        Point3f& n);
Point3d& triangleNormal(HullSentinel& s, const Point3d& p0, const Point3d& p1, const Point3d& p2,
                        Point3d& n);
