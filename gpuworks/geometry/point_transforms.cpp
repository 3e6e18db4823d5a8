/*
 * Applies row-major matrices to points, one at a time or over a list, with small helpers for
 * normals, componentwise bounds and centroids. Routines that take a Matrix check its shape before
 * reading it; the single-point products then go through linearRows, which has no translation, or
 * the raw-array transformPoint, which adds one. List forms check once ahead of their loop, so a
 * wrong shape throws even for an empty list. The homogeneous divisor is tested by nonZero in
 * projectPoint and transformPointProjective, while the homography routines divide without a test.
 */
#include "point_transforms.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "check_argument.h"
#include "geometry_debug.h"
#include "matrix_algebra.h"

namespace {

// Reads nine row-major elements and cannot see the matrix size, so callers run checkPacked for 3 x
// 3 first.
Point3d linearRows(const double* m, const Point3d& p) {
    return Point3d{m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
                   m[6] * p.x + m[7] * p.y + m[8] * p.z};
}

// NaN fails both comparisons and so counts as zero; a tiny value such as 1e-300 counts as non-zero
// and is divided by.
bool nonZero(double w) { return w < 0.0 || w > 0.0; }

}  // namespace

Point3d rotatePoint(const Matrix<double>& M, const Point3d& p) {
    checkPacked(M, 3, 3, "rotatePoint: matrix is not 3 x 3");
    return linearRows(M.data, p);
}

Point3d transformPoint(const double M[12], const Point3d& p) {
    return Point3d{M[0] * p.x + M[1] * p.y + M[2] * p.z + M[3],
                   M[4] * p.x + M[5] * p.y + M[6] * p.z + M[7],
                   M[8] * p.x + M[9] * p.y + M[10] * p.z + M[11]};
}

Point3d transformPoint(const Matrix<double>& M, const Point3d& p) {
    checkPacked(M, 3, 4, "transformPoint: matrix is not 3 x 4 or 4 x 4");
    return transformPoint(M.data, p);
}

Point3d projectPoint(const Matrix<double>& P, const Point3d& p) {
    checkPacked(P, 3, 4, "projectPoint: matrix is not 3 x 4 or 4 x 4");
    // q.z is the homogeneous coordinate here: with P = [I | 0] the point (2, 4, 2) gives q = (2,
    // 4, 2) and the result (1, 2, 1).
    const Point3d q = transformPoint(P.data, p);
    if (!nonZero(q.z)) return q;
    return Point3d{q.x / q.z, q.y / q.z, 1.0};
}

Point3d transformPointProjective(const Matrix<double>& M, const Point3d& p) {
    checkPacked(M, 4, 4, "transformPointProjective: matrix is not 4 x 4");
    const double* m = M.data;
    const Point3d q = transformPoint(m, p);
    const double w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
    if (!nonZero(w)) return q;
    return Point3d{q.x / w, q.y / w, q.z / w};
}

Point3d mapPointHomography(const Matrix<double>& H, const Point3d& p) {
    checkPacked(H, 3, 3, "mapPointHomography: matrix is not 3 x 3");
    // p.z takes part in the product, so a 2D point needs z = 1 from the caller;
    // mapPointsHomography puts that 1 in itself.
    const Point3d q = linearRows(H.data, p);
    const double r = 1.0 / q.z;
    return Point3d{q.x * r, q.y * r, q.z * r};
}

void triangleNormal(const Point3d& p0, const Point3d& p1, const Point3d& p2, Point3d& n) {
    // Both edges are taken before n is written, so n may be one of the input points. For (0, 0,
    // 0), (1, 0, 0), (0, 1, 0): a = (-1, 0, 0), b = (1, -1, 0) and n = (0, 0, 1).
    const Point3d a{p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
    const Point3d b{p1.x - p2.x, p1.y - p2.y, p1.z - p2.z};
    n = Point3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point3d pointMin(const Point3d& a, const Point3d& b) {
    return Point3d{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

Point3d pointMax(const Point3d& a, const Point3d& b) {
    return Point3d{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

void clampValue(float& v, float lo, float hi) {
    if (lo > v) v = lo;
    if (v > hi) v = hi;
}

std::vector<Point3d> rotatePoints(const Matrix<double>& M, const std::vector<Point3d>& a) {
    checkPacked(M, 3, 3, "rotatePoints: matrix is not 3 x 3");
    std::vector<Point3d> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = linearRows(M.data, a[i]);
    return out;
}

std::vector<Point3d> transformPoints(const Matrix<double>& M, const std::vector<Point3d>& a) {
    checkPacked(M, 3, 4, "transformPoints: matrix is not 3 x 4 or 4 x 4");
    std::vector<Point3d> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = transformPoint(M.data, a[i]);
    return out;
}

std::vector<Point3d> mapPointsHomography(const Matrix<double>& H, const std::vector<Point3d>& a) {
    checkPacked(H, 3, 3, "mapPointsHomography: matrix is not 3 x 3");
    std::vector<Point3d> out(a);
    Matrix<double> q(3, 1);
    for (Point3d& p : out) {
        q.at(0, 0) = p.x;
        q.at(1, 0) = p.y;
        q.at(2, 0) = 1.0;
        const Matrix<double> r = multiply(H, q);
        p.x = r.at(0, 0) / r.at(2, 0);
        p.y = r.at(1, 0) / r.at(2, 0);
    }
    return out;
}

std::vector<Point3d> matrixColumnsToPoints(const Matrix<double>& M) {
    checkAtLeast(M, 3, 0, "matrixColumnsToPoints: matrix has fewer than 3 rows");
    std::vector<Point3d> out(static_cast<size_t>(M.cols));
    if (geometryDebugMode()) ConsoleLine() << std::setw(15) << M.cols << " unp.getX()\n";
    if (geometryDebugMode()) ConsoleLine() << std::setw(15) << M.rows << " unp.getY()\n";
    for (int i = 0; i < M.cols; ++i) out[i] = Point3d{M.at(0, i), M.at(1, i), M.at(2, i)};
    ConsoleLine() << std::setw(15) << out.size() << " res.size()\n";
    return out;
}

void pointsCentroid(const std::vector<Point3d>& a, int n, Point3d& c) {
    // The size is converted to a signed type because a negative n, compared as unsigned, would
    // look huge and throw instead of selecting the whole list.
    checkArgument(n <= static_cast<long long>(a.size()), "pointsCentroid: n exceeds the list");
    // c is cleared before the list is read, so it must not refer to an element of a.
    c = Point3d{};
    if (n < 1) n = static_cast<int>(a.size());
    if (n < 1) return;
    for (int i = 0; i < n; ++i) {
        c.x += a[i].x;
        c.y += a[i].y;
        c.z += a[i].z;
    }
    const double r = 1.0 / n;
    c = Point3d{c.x * r, c.y * r, c.z * r};
}

void boundingBox(const std::vector<Point3d>& a, Point3d& lo, Point3d& hi) {
    // The start values lie outside the 1e12 limit below, so the first point that counts replaces
    // all six of them.
    lo = Point3d{1e16, 1e16, 1e16};
    hi = Point3d{-1e16, -1e16, -1e16};
    for (const Point3d& p : a) {
        if (!(1e12 > std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z))) continue;
        lo = pointMin(lo, p);
        hi = pointMax(hi, p);
    }
}
