/*
 * Maps one triangle onto another, either rigidly into a column-major array or affinely through a
 * four-point fit, and finds a direction from its angles to two others. The rigid version matches
 * centroids, then normals, then the direction to the first vertex, and checks the mapped vertices
 * before accepting. The affine version turns each triangle into a four-point frame with
 * triangleFrame and leaves the solving to fitAffine3D.
 */
#include "triangle_alignment.h"

#include <vector>

#include "column_major_transform.h"
#include "least_squares_fits.h"
#include "point_algebra.h"

using namespace point_algebra;

namespace {

constexpr double kAcceptedResidual = 0.3;
constexpr int kAttempts = 2;

Point3d centroid(const Point3d& a, const Point3d& b, const Point3d& c) {
    return (1.0 / 3.0) * (a + b + c);
}

// The vertex order fixes the sign, so both triangles must list corresponding vertices in the same
// order.
Point3d unitNormal(const Point3d& p1, const Point3d& p2, const Point3d& p3) {
    return unitOrZero(cross(p3 - p1, p2 - p1));
}

Point3d applyColumnMajor(const double M[16], const Point3d& p) {
    return Point3d{M[0] * p.x + M[4] * p.y + M[8] * p.z + M[12],
                   M[1] * p.x + M[5] * p.y + M[9] * p.z + M[13],
                   M[2] * p.x + M[6] * p.y + M[10] * p.z + M[14]};
}

}  // namespace

Point3d thirdRayPoint(const Point3d& dir1, const Point3d& dir2, double cos2, double cos1,
                      double cos12, bool handed, double length) {
    // Finds the unit x with x . u1 = cos1 and x . u2 = cos2; note that cos2 precedes cos1 in the
    // parameters. cos12 must be the cosine between the two directions, as h^2 is the Gram
    // determinant of the three unit vectors. For directions x and y with all cosines 0, h = 1 and
    // the handed result is (0, 0, length).
    const Point3d u1 = unitOrZero(dir1), u2 = unitOrZero(dir2);
    const Point3d c = cross(u1, u2);
    const double det = dot(u1, cross(u2, c));
    const double h = singlePrecisionRoot(1 - cos1 * cos1 - cos2 * cos2 - cos12 * cos12 +
                                         2 * cos1 * cos2 * cos12);
    const auto solve = [&](double height) {
        const Point3d x = cos1 * cross(u2, c) + cos2 * cross(c, u1) + height * c;
        // When c is a zero vector det is 0 too, and skipping the division avoids NaN.
        return det != 0 ? (1.0 / det) * x : x;
    };
    Point3d x = solve(h);
    if ((dot(x, c) >= 0) != handed) x = solve(-h);
    return length * x;
}

void alignTrianglesColumnMajor(double M[16], const Point3d& P1, const Point3d& P2,
                               const Point3d& P3, const Point3d& Q1, const Point3d& Q2,
                               const Point3d& Q3) {
    const Point3d nP = unitNormal(P1, P2, P3);
    const Point3d CP = centroid(P1, P2, P3);
    const Point3d a = unitOrZero(P1 - CP);
    const Point3d P[3] = {P1, P2, P3};
    Point3d Q[3] = {Q1, Q2, Q3};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Point3d CQ = centroid(Q[0], Q[1], Q[2]);
        const Point3d nQ = unitNormal(Q[0], Q[1], Q[2]);
        const Point3d axis1 = unitOrZero(cross(nQ, nP));
        const double cos1 = dot(nP, nQ);
        const Point3d d =
            unitOrZero(rotateAboutAxis(Q[0] - CQ, cos1, std::sqrt(1 - cos1 * cos1), axis1));
        const Point3d axis2 = unitOrZero(cross(d, a));
        const double cos2 = dot(d, a);
        // M is composed from the left, so a point meets the factors in reverse: move CQ to the
        // origin, turn nQ onto nP, turn d onto a, move to CP.
        for (int i = 0; i < 16; ++i) M[i] = (i % 5 == 0) ? 1.0 : 0.0;
        M[12] = CP.x;
        M[13] = CP.y;
        M[14] = CP.z;
        rotateColumnMajorCos(M, cos2, axis2);
        rotateColumnMajorCos(M, cos1, axis1);
        translateColumnMajor(M, Point3d{-CQ.x, -CQ.y, -CQ.z});
        bool accepted = true;
        for (int i = 0; i < 3; ++i)
            accepted = accepted && length(applyColumnMajor(M, Q[i]) - P[i]) <= kAcceptedResidual;
        if (accepted) return;
        // Opposite normals make their cross product zero and leave axis1 without a direction, so Q
        // is turned by about 1e-4 radians and shifted slightly before the retry. The shifts add up
        // to zero, which keeps the centroid. If the second attempt is rejected too, M keeps its
        // transform and nothing is reported.
        const Point3d w{2.6726123516083755e-5, 5.345224703216751e-5, 8.017837054825127e-5};
        const Point3d shift[3] = {{1e-6, 2e-6, 3e-6}, {2e-6, 4e-6, 6e-6}, {-3e-6, -6e-6, -9e-6}};
        for (int i = 0; i < 3; ++i) Q[i] = Q[i] + cross(w, Q[i] - CQ) + shift[i];
    }
}

void triangleFrame(const Point3d& p1, const Point3d& p2, const Point3d& p3, Point3d frame[4]) {
    frame[0] = p1;
    frame[1] = p2;
    frame[2] = p3;
    // The fourth point leaves the triangle's plane, since three points alone do not determine a 3D
    // affine map. Its offset has twice the triangle's area as length, so it grows with the square
    // of the size.
    frame[3] = p1 + cross(p3 - p1, p2 - p1);
}

void alignTrianglesAffine(Matrix<double>& M, const Point3d& P1, const Point3d& P2,
                          const Point3d& P3, const Point3d& Q1, const Point3d& Q2,
                          const Point3d& Q3) {
    Point3d source[4], target[4];
    triangleFrame(Q1, Q2, Q3, source);
    triangleFrame(P1, P2, P3, target);
    // Four point pairs supply twelve equations for the twelve affine unknowns; Q is the source and
    // P the target.
    fitAffine3D(std::vector<Point3d>(source, source + 4), std::vector<Point3d>(target, target + 4),
                M);
}
