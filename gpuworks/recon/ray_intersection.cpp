/*
 * Finds the point nearest to a set of lines in the least-squares sense. One pass sums a symmetric
 * 3 x 3 matrix and a right-hand side over the rays, and the inverse of the sum then gives the
 * point. The parameter along a ray is not restricted, so the point may lie behind an origin.
 */
#include "ray_intersection.h"

#include <cmath>

#include "Matrix.h"
#include "point_transforms.h"
#include "pose_matrices.h"

Point3d intersectRays(const std::vector<Point3d>& origins, const std::vector<Point3d>& directions) {
    if (origins.size() < directions.size()) throw "intersectRays: fewer origins than directions";
    const size_t n = directions.size();
    // A single ray's matrix is singular: every point on it fits equally well.
    if (n < 2) return Point3d{};
    Matrix<double> A(3, 3);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const Point3d& d = directions[i];
        const Point3d& p = origins[i];
        const float lengthSquared = static_cast<float>(d.x * d.x + d.y * d.y + d.z * d.z);
        const double r = 1.0 / static_cast<double>(std::sqrt(lengthSquared));
        const double ux = d.x * r, uy = d.y * r, uz = d.z * r;
        double* a = A.data;
        // Adds I - u u^T, which removes the part along the ray: u = (0, 0, 1) gives the diagonal
        // (1, 1, 0).
        a[0] += 1 - ux * ux;
        a[1] += -ux * uy;
        a[2] += -ux * uz;
        a[3] += -ux * uy;
        a[4] += 1 - uy * uy;
        a[5] += -uy * uz;
        a[6] += -ux * uz;
        a[7] += -uy * uz;
        a[8] += 1 - uz * uz;
        // The same matrix applied to the origin, so any point on the ray would contribute the same
        // amount.
        b0 += (1 - ux * ux) * p.x - ux * uy * p.y - ux * uz * p.z;
        b1 += -ux * uy * p.x + (1 - uy * uy) * p.y - uy * uz * p.z;
        b2 += -ux * uz * p.x - uy * uz * p.y + (1 - uz * uz) * p.z;
    }
    const Matrix<double> inverse = invertedMatrix(A);
    if (inverse.isValid()) A = inverse;
    return rotatePoint(A, Point3d{b0, b1, b2});
}
