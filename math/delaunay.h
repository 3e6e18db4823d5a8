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

// The double form works on the points as they are and answers in their own
// coordinates, as exact predicates decide: every triangle has non-zero
// area, no point lies below the surface the triangles make, straight runs of
// the convex hull's boundary included, and no edge between two triangles
// folds upwards where flipping it would mend it. For lifted points that is
// their Delaunay triangulation with every point a vertex, T = 2V - 2 - B
// (B the points on the convex hull's boundary). The extended-precision
// build comes first and is mended by edge flips and insertions where it
// went wrong; where the points are not in general position (equal x, for
// one) they are triangulated in exact arithmetic instead, one point of each
// position taking part. Mended or exact triangles come in increasing order
// of the y-slope of their planes, i2 a vertex of largest x. All points on one
// line give no triangle. Throws nothing of its own. The lower hull of points
// in strict general position is built by exact insertion instead, with the
// same triangles in the same order (strict_lower_hull.h).
void delaunay2D(HullSentinel& s, const std::vector<Point3d>& points,
                std::vector<TriangleIndex>& out, bool upperHull);

// The double form through the hull merge alone, mended or exact where that
// goes wrong: the same result as delaunay2D, which comes here for all
// points but those it builds by insertion.
void delaunay2DByMerge(HullSentinel& s, const std::vector<Point3d>& points,
                       std::vector<TriangleIndex>& out, bool upperHull);

// The float form with a given clock reading (microseconds since the epoch)
// for its offsets, so that a result can be repeated. The lower hull of
// working points in strict general position is built by exact insertion
// (strict_lower_hull.h), with the triangles the merge gives in its order.
void delaunay2DAtClock(HullSentinel& s, const std::vector<Point3f>& points,
                       std::vector<TriangleIndex>& out, bool upperHull, int64_t clockMicroseconds);

// The float form through the hull merge alone: the result delaunay2DAtClock
// gives wherever the merge's extended-precision predicates answer exactly.
void delaunay2DAtClockByMerge(HullSentinel& s, const std::vector<Point3f>& points,
                              std::vector<TriangleIndex>& out, bool upperHull,
                              int64_t clockMicroseconds);
