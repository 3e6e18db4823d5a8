#pragma once

#include <vector>

#include "strict_lower_hull.h"

// The strict lower hull of working points of extended precision, split as
// the float form of delaunay2D splits them; false when one cannot be.
inline bool workingPointHull(const std::vector<ExtendedPoint>& points,
                             std::vector<TriangleIndex>& out) {
    std::vector<SplitPoint> split(points.size());
    for (size_t k = 0; k < points.size(); ++k)
        if (!splitPoint(points[k], split[k])) return false;
    return strictLowerHull(std::move(split), out);
}
