#pragma once

#include <vector>

#include "delaunay.h"
#include "exact_predicates.h"

// The lower hull faces of the finite points by incremental insertion with
// exact predicates, for points in strict general position only: at least
// three, every one a vertex of the hull, no four on one face's plane, no
// three on one boundary line, no two of one face at the same x, and the
// faces' y-slopes (evaluated in extended precision both with the vertices in
// increasing x and in the stored turn) strictly increasing in one order.
// Such a hull is unique and every other way of finding it orders it the same,
// so the faces come as the double form of delaunay2D gives them: counter-
// clockwise, i2 the vertex of largest x, in increasing y-slope. False, with
// `out` unspecified, when the points are not in that position or a
// coordinate lies outside the range where the predicates stay exact.
bool strictLowerHull(const std::vector<Point3d>& points, std::vector<TriangleIndex>& out);

// A working point's x and y split into the rounded double and what rounding
// left out, z as one double; false when z is no double or a part lies
// outside the range where the predicates stay exact, and the hull above
// then takes no such set.
bool splitPoint(const ExtendedPoint& p, SplitPoint& q);

// The same for working points of extended precision split by splitPoint,
// all finite, which may also lie above the hull: those are left out, and so
// are vertices a later point hides. `out` holds places in `points`, each
// face's vertices in increasing x. Such a hull is unique too, and the float
// form of delaunay2D takes it where it applies.
bool strictLowerHull(std::vector<SplitPoint> points, std::vector<TriangleIndex>& out);
