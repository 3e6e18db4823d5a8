#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "delaunay.h"

struct PlanarPoint {
    long double x, y;
};

// True when the triangles (indices into `at`) triangulate a strictly convex
// polygon once: every triangle has non-zero area, no directed edge occurs
// twice once each triangle is turned counter-clockwise, the boundary edges
// form one closed cycle with a left turn at every corner that winds once,
// and T = 2V - 2 - B (V vertices used, B boundary edges). Points that no
// triangle uses are not checked. Indices outside `at` fail.
bool isConvexTriangulation(const TriangleIndex* triangles, size_t count,
                           const std::vector<PlanarPoint>& at);
