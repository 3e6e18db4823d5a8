#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "delaunay.h"

// Which side of the convex hull a set of faces belongs to: the lower one,
// triangles counter-clockwise with y up; or the upper one, triangles
// clockwise, heights read negated.
enum class HullSide { lower, upper };

// Findings of checkHullTriangulation.
struct HullCheck {
    // The triangles cover the convex polygon of their vertices once.
    bool covers = false;
    // They cover it, and no interior edge folds upwards: the far vertex of
    // neither triangle lies strictly below the other's plane (above, for
    // the upper side).
    bool convex = false;
    // Candidates no triangle uses, in increasing order (filled when the
    // triangles cover).
    std::vector<int32_t> leftOut;
};

// Checks the triangles (indices into `points`) as faces of the given side
// of the hull of the `candidates` (indices into `points`, increasing), in the
// points' own coordinates and with exact predicates. They cover when every
// triangle turns the side's way with non-zero area, no directed edge occurs
// twice, the boundary edges form one cycle that turns left or runs straight
// on at every corner and winds once, and T = 2V - 2 - B (V vertices, B
// boundary edges). Indices outside `points` do not cover.
HullCheck checkHullTriangulation(const TriangleIndex* triangles, size_t count,
                                 const std::vector<Point3d>& points,
                                 const std::vector<int32_t>& candidates, HullSide side);
