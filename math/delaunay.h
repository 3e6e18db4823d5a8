#pragma once

#include <cstdint>
#include <vector>

#include "lower_hull.h"
#include "vectors.h"

// Three indices into the point list given to delaunay2D.
struct TriangleIndex {
    int32_t i0, i1, i2;
};

// Triangles of the lower convex hull of the points taken as 3D points; for
// points lifted as (x, y, x * x + y * y) these are the Delaunay triangles of
// (x, y). Each triangle is stored counter-clockwise (y up) in the caller's
// coordinates, with i2 the vertex of largest working x, and the triangles
// come in increasing order of the y of their circumcentres. With
// `upperHull` the upper hull's faces follow, clockwise. `out` is emptied
// first on every call. Points with a non-finite coordinate take part in no
// triangle. `s` is written during the call: one sentinel per thread.
//
// The float form moves each working coordinate by a tiny random offset
// drawn from a generator seeded with the clock, which breaks ties of x and
// cocircular groups; where the choice is free, two calls may differ.
void delaunay2D(HullSentinel& s, const std::vector<Point3f>& points,
                std::vector<TriangleIndex>& out, bool upperHull);

// The double form works on the points as they are. Where they are not in
// general position (equal x, collinear or cocircular groups) and the result
// is no triangulation of their convex hull, it builds again with a small
// fixed perturbation relative to the points' extent; all points on one line
// give no triangle. Throws a text when even that fails.
void delaunay2D(HullSentinel& s, const std::vector<Point3d>& points,
                std::vector<TriangleIndex>& out, bool upperHull);

// The float form with a given clock reading (microseconds since the epoch)
// for its offsets, so that a result can be repeated.
void delaunay2DAtClock(HullSentinel& s, const std::vector<Point3f>& points,
                       std::vector<TriangleIndex>& out, bool upperHull, int64_t clockMicroseconds);
