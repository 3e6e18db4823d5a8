/*
 * Builds a similarity that centres a point set and fixes its spread, with one pass for the
 * centroid and a second for the squared distances from it.
 */
#include "point_normalization.h"

#include <cmath>

#include "check_argument.h"
#include "transform_compose.h"

double normalizePointsTransform(const std::vector<Point3d>& a, Matrix<double>& T, int n) {
    checkArgument(n <= static_cast<long long>(a.size()),
                  "normalizePointsTransform: n exceeds the list");
    if (n < 1) n = static_cast<int>(a.size());
    Point3d c;
    if (n >= 1) {
        for (int i = 0; i < n; ++i) {
            c.x += a[i].x;
            c.y += a[i].y;
            c.z += a[i].z;
        }
        const double r = 1.0 / static_cast<double>(n);
        c = Point3d{c.x * r, c.y * r, c.z * r};
    }
    T = identityMatrix(4);
    double d2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = a[i].x - c.x, dy = a[i].y - c.y, dz = a[i].z - c.z;
        d2 += dx * dx + dy * dy + dz * dz;
    }
    // An rms distance of 2 gives s = 4.
    const double s = 8.0 / std::sqrt(d2 / n);
    T *= s;
    // Scaling the whole identity also scaled the homogeneous corner, which must return to 1. The
    // translation follows the scaling so that it acts first on points, giving s (p - c).
    T.at(3, 3) = 1.0;
    translate3D(T, -c.x, -c.y, -c.z);
    return s;
}
