#pragma once

#include <cmath>

#include "vectors.h"

// Vector arithmetic on Point3d for the geometry code, kept in a namespace of
// its own so that it cannot clash with operators other code declares for the
// shared point type; a source file opts in with a using-directive.
namespace point_algebra {

inline Point3d operator+(const Point3d& a, const Point3d& b) {
    return Point3d{a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Point3d operator-(const Point3d& a, const Point3d& b) {
    return Point3d{a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Point3d operator*(double s, const Point3d& a) { return Point3d{s * a.x, s * a.y, s * a.z}; }
inline double dot(const Point3d& a, const Point3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3d cross(const Point3d& a, const Point3d& b) {
    return Point3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const Point3d& a) { return std::sqrt(dot(a, a)); }
// a divided by its length; the zero vector when the length is not above 0.
inline Point3d unitOrZero(const Point3d& a) {
    const double len = length(a);
    return len > 0 ? Point3d{a.x / len, a.y / len, a.z / len} : Point3d{};
}

// sqrt(D) as the geometry forms it: D raised to 1e-20, its square root in
// single precision times the float 1/6, then times 6 in double.
inline double singlePrecisionRoot(double D) {
    if (D < 1e-20) D = 1e-20;
    return 6.0 * static_cast<double>(std::sqrt(static_cast<float>(D)) * (1.0f / 6.0f));
}

}  // namespace point_algebra
