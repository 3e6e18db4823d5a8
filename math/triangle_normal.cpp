/*
 * Normalises vectors and forms triangle normals for float and double points; each precision's
 * overload forwards to one shared template, so both follow the same steps.
 */
#include "triangle_normal.h"

#include <algorithm>
#include <cmath>

namespace {

template <typename P>
void normalizeInPlace(P& v) {
    using T = decltype(v.x);
    // The lower bound keeps the division finite at zero: (1e-4, 0, 0) has squared length 1e-8,
    // which is raised to 1e-7, so r is about 3162 and the result has length about 0.32.
    const T squared = std::max<T>(v.x * v.x + v.y * v.y + v.z * v.z, T(1e-7f));
    const float r = 1.0f / std::sqrt(static_cast<float>(squared));
    v.x *= r;
    v.y *= r;
    v.z *= r;
}

template <typename P>
P& crossOfEdges(const P& p0, const P& p1, const P& p2, P& n) {
    n.x = (p0.y - p1.y) * (p1.z - p2.z) - (p0.z - p1.z) * (p1.y - p2.y);
    n.y = (p0.z - p1.z) * (p1.x - p2.x) - (p0.x - p1.x) * (p1.z - p2.z);
    n.z = (p0.x - p1.x) * (p1.y - p2.y) - (p0.y - p1.y) * (p1.x - p2.x);
    return n;
}

}  // namespace

void normalize3(HullSentinel&, Point3f& v) { normalizeInPlace(v); }
void normalize3(HullSentinel&, Point3d& v) { normalizeInPlace(v); }

Point3f& triangleNormal(HullSentinel&, const Point3f& p0, const Point3f& p1, const Point3f& p2,
                        Point3f& n) {
    return crossOfEdges(p0, p1, p2, n);
}
Point3d& triangleNormal(HullSentinel&, const Point3d& p0, const Point3d& p1, const Point3d& p2,
                        Point3d& n) {
    return crossOfEdges(p0, p1, p2, n);
}
