#pragma once

#include <cmath>

#include "vectors.h"

// A point the refinement stages work with: x and y normal numbers (not zero,
// subnormal, infinite or NaN), z neither NaN nor infinite.
inline bool isUsablePoint(const Point3d& p) {
    return std::isnormal(p.x) && std::isnormal(p.y) && std::isfinite(p.z);
}
