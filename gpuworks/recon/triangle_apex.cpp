/*
 * Lifts a triangle's centroid along its normal by a height that grows with the square root of its
 * area.
 */
#include "triangle_apex.h"

#include <cmath>

#include "point_algebra.h"

using namespace point_algebra;

Point3d triangleApex(const Point3d& a, const Point3d& b, const Point3d& c, double factor) {
    const Point3d n = cross(b - a, c - a);
    const double L = length(n);
    Point3d offset;
    // Keeps collinear corners from dividing by zero. Perpendicular sides of length 2 give L = 4,
    // so factor 1 lifts the apex by 2.
    if (L > 0) {
        const double root = std::sqrt(L);
        offset = Point3d{n.x * factor * root / L, n.y * factor * root / L, n.z * factor * root / L};
    }
    const Point3d sum = a + b + c;
    const double third = 0.3333333333333333;
    return Point3d{sum.x * third + offset.x, sum.y * third + offset.y, sum.z * third + offset.z};
}
