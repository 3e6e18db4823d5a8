/*
 * Recovers camera centres from three known points and the angles between their viewing rays. Side
 * lengths and cosines become a quartic in u = s2 / s1, and each real root yields three distances
 * from the centre. The solver places the points at those distances along rays in a canonical
 * camera frame, fits the map from that frame onto the world triangle and takes the image of the
 * origin as the centre.
 */
#include "p3p.h"

#include <cmath>

#include "affine_fit.h"
#include "point_algebra.h"
#include "point_transforms.h"
#include "polynomial_roots.h"
#include "triangle_alignment.h"

using namespace point_algebra;

double cosineDeterminant(double a, double b, double c) {
    return 2 * a * b * c - b * b - a * a + 1 - c * c;
}

int p3pDistances(double out[12], double a, double b, double c, double cosA, double cosB,
                 double cosG) {
    const double A = a * a, B = b * b, C = c * c;
    const double AmBmC = A - B - C, AmB = A - B, AmBpC = A - B + C;
    double e[5];
    // e[k] is the coefficient of u^k.
    e[4] = 4 * B * C * cosA * cosA - AmBmC * AmBmC;
    e[3] =
        4 * cosG * AmB * AmBmC - 4 * cosA * cosB * C * (A + B - C) - 8 * C * cosG * B * cosA * cosA;
    e[2] = 2 * (B - A - C) * AmBmC - 4 * cosG * cosG * AmB * AmB +
           C * (8 * cosA * cosB * cosG * (A + B) + 4 * cosB * cosB * (A - C) +
                4 * cosA * cosA * (B - C));
    e[1] = 4 * cosA * cosB * C * (C - B) - 4 * cosA * cosB * A * C +
           (4 * AmB * AmBpC - 8 * A * C * cosB * cosB) * cosG;
    e[0] = 4 * A * C * cosB * cosB - AmBpC * AmBpC;
    double re[4], im[4];
    int n = 0;
    solveQuartic(e, re, im, &n);
    for (int k = 0; k < n; ++k) {
        const double u = re[k];
        // v is s3 / s1. Subtracting the law of cosines for side b from that for side a cancels v^2
        // and leaves an equation linear in v, solved here. Its divisor vanishes where u cosA =
        // cosB, and v is then not finite.
        const double v =
            ((u * AmBmC + 2 * cosG * (B - A)) * u + (A + C - B)) / ((u * cosA - cosB) * (-2 * C));
        // The law of cosines for side a, A = s1^2 (u^2 + v^2 - 2 u v cosA), solved for s1.
        const double s1 = std::sqrt(A / (v * v + u * u - 2 * cosA * u * v));
        out[3 * k] = s1;
        out[3 * k + 1] = u * s1;
        out[3 * k + 2] = v * s1;
    }
    return n;
}

int solveP3P(Point3d out[4], const Point3d& P1, const Point3d& P2, const Point3d& P3, double cosA,
             double cosB, double cosG, bool handed) {
    double distances[12];
    const int roots = p3pDistances(distances, length(P3 - P2), length(P3 - P1), length(P2 - P1),
                                   cosA, cosB, cosG);

    // Canonical frame: first ray along +x, second in the xy-plane (y >= 0).
    const double g = std::sqrt(1 - cosG * cosG);
    const double L = std::sqrt(g * g + cosG * cosG);
    double gn = 0, cn = 0;
    if (L > 0) {
        gn = g / L;
        cn = cosG / L;
    }
    // The third ray follows from its dot products with the other two: x = cosB, y = (cosA - cosG
    // cosB) / g and z = h / g, h being the root of the Gram determinant. Three cosines of 0 give
    // about (0, 0, 1).
    const double h =
        singlePrecisionRoot(1 - cosA * cosA - cosB * cosB - cosG * cosG + 2 * cosA * cosB * cosG);
    const double gn2 = gn * gn;
    Point3d r3;
    if (gn2 != 0)
        r3 = Point3d{cosB, (cosA - cn * cosB) / gn, h / gn};
    else
        r3 = Point3d{cosB * gn2, gn * (cosA - cn * cosB), h * gn};
    // The cosines fix z only up to its sign; the handedness of the measured rays picks the side.
    if (!handed) r3.z = -r3.z;

    // The canonical frame is carried onto the world frame (alignTrianglesAffine
    // with the world frame built once).
    Point3d world[4], canonical[4];
    triangleFrame(P1, P2, P3, world);
    double M[16];
    int written = 0;
    for (int k = 0; k < roots; ++k) {
        const double s1 = distances[3 * k], s2 = distances[3 * k + 1], s3 = distances[3 * k + 2];
        // s1 needs no test of its own: it is a square root, and a NaN in it carries over into s2
        // and s3.
        if (!(s2 >= 0) || !(s3 >= 0)) continue;
        triangleFrame(Point3d{s1, 0, 0}, Point3d{s2 * cosG, s2 * g, 0}, s3 * r3, canonical);
        estimateAffine3D(canonical, world, 4, M);
        out[written++] = transformPoint(M, Point3d{});
    }
    return written;
}
