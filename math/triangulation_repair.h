#pragma once

#include <cstdint>
#include <vector>

#include "delaunay.h"
#include "triangulation_check.h"

// Mends `triangles`, which cover a convex polygon as checkHullTriangulation
// says, towards the given side of the hull of their vertices and the
// `leftOut` points, in the points' own coordinates and with exact
// predicates. First every interior edge that folds upwards is flipped where
// its two triangles form a strictly convex quadrilateral, until none is left
// that can be (for points lifted onto x * x + y * y every such edge can, and
// the result is their Delaunay triangulation). Then each left-out point that
// lies below the surface (above, for the upper side), or on a boundary edge
// and not above it, becomes a vertex, its new edges flipped in the same
// way. The triangles come out in the side's turn, i2 a vertex of largest x,
// in increasing order of the y-slope of their planes; unchanged when there
// was nothing to mend. False, with `triangles` as they came, when a
// left-out point lies outside the polygon.
bool repairHullTriangulation(std::vector<TriangleIndex>& triangles,
                             const std::vector<Point3d>& points,
                             const std::vector<int32_t>& leftOut, HullSide side);

// The given side of the hull of the candidates (indices into `points`,
// distinct positions, increasing) built in exact arithmetic whatever their
// position: a fan over the corners of their convex hull, mended as above
// with every other candidate left out. `byPosition` holds the same
// candidates in increasing x, then y. Empty when the candidates lie on one
// line.
std::vector<TriangleIndex> buildHullTriangulation(const std::vector<Point3d>& points,
                                                  const std::vector<int32_t>& candidates,
                                                  const std::vector<int32_t>& byPosition,
                                                  HullSide side);
