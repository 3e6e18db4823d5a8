/*
 * Finds roots by reducing each degree to the one below. solveQuintic locates one real root by
 * Newton's method, divides it out and hands the rest to solveQuartic, which removes the cubic
 * term, solves a resolvent through solveCubic and splits the quartic into two quadratics.
 * solveCubic in turn falls back to the quadratic or linear formula when leading coefficients
 * vanish, then polishes what it found. Real roots are stored ahead of complex ones at every stage,
 * which is what lets a count alone describe the output.
 */
#include "polynomial_roots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ConsoleLine.h"

namespace {

constexpr double kThird = 1.0 / 3.0;
constexpr int kQuinticSteps = 100;

double cubicValue(const double c[4], double x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; }

// Derivative of cubicValue. Both also serve lower degrees, where the leading coefficients are
// simply 0.
double cubicSlope(const double c[4], double x) { return (3.0 * c[3] * x + 2.0 * c[2]) * x + c[1]; }

void sortThree(double r[3]) {
    if (r[1] < r[0]) std::swap(r[0], r[1]);
    if (r[2] < r[1]) std::swap(r[1], r[2]);
    if (r[1] < r[0]) std::swap(r[0], r[1]);
}

// Real roots of the cubic before the Newton polish; returns their number.
int cubicEstimates(const double c[4], double roots[3]) {
    if (c[3] < 0.0 || c[3] > 0.0) {
        const double inv = 1.0 / c[3];
        // Substituting x = y - a removes the square term and leaves y^3 + 3 p y - 2 q = 0; the
        // sign of D = q^2 + p^3 then tells one real root from three. For x^3 - 6x^2 + 11x - 6: a =
        // -2, p = -1/3, q = 0, D = -1/27, and the cosines below give 3, 1, 2 before sorting.
        const double a = c[2] * kThird * inv;
        const double p = c[1] * kThird * inv - a * a;
        const double q = -0.5 * (2.0 * a * a * a + (c[0] - c[1] * a) * inv);
        const double D = q * q + p * p * p;
        if (D < 0.0) {
            const double p3 = -p * p * p;
            double t = q / std::sqrt(p3);
            // Rounding can push t slightly past 1 in magnitude, where acos would return NaN.
            if (t < -1.0) t = -1.0;
            if (t > 1.0) t = 1.0;
            const double theta = std::acos(t);
            const double r = 2.0 * std::pow(p3, 1.0 / 6.0);
            roots[0] = r * std::cos(theta * kThird) - a;
            roots[1] = r * std::cos((theta + 6.283185307179586) * kThird) - a;
            roots[2] = r * std::cos((theta + 12.566370614359172) * kThird) - a;
            sortThree(roots);
            return 3;
        }
        const double s = std::sqrt(D);
        // For x^3 - 3x + 2 = (x - 1)^2 (x + 2): p = -1, q = -1, D = 0, so the result is -1 - 1 =
        // -2 and the double root 1 is not reported.
        roots[0] = (cubeRoot(q + s) - a) + cubeRoot(q - s);
        return 1;
    }
    if (c[2] < 0.0 || c[2] > 0.0) {
        // Roots are -h - s and -h + s, in ascending order. For x^2 - 3x + 2: h = -1.5, d = 0.25, s
        // = 0.5, giving 1 and 2.
        const double h = (c[1] * 0.5) / c[2];
        const double d = h * h - c[0] / c[2];
        if (d <= 0.0) return 0;
        const double s = std::sqrt(d);
        roots[0] = -(s + h);
        roots[1] = s - h;
        return 2;
    }
    if (c[1] < 0.0 || c[1] > 0.0) {
        // Only a starting value: on a straight line the Newton step in solveCubic reaches -c[0] /
        // c[1] from anywhere. With c[1] = 2 and c[0] = 4 it goes from 2 to 2 - 8 / 2 = -2, so this
        // branch depends on that step.
        roots[0] = c[0] / c[1];
        return 1;
    }
    return 0;
}

// The four roots of y^4 + p y^2 + r = 0 as the square roots of the roots of
// z^2 + p z + r = 0; returns the number of real ones, which come first. The
// quadratic's discriminant is >= 0 whenever this form is reached (then the
// resolvent's largest root is p / 2 and p^2 >= 4 r), so a negative one is
// rounding and taken as 0.
int biquadraticRoots(double p, double r, double re[4], double im[4]) {
    const double sq = std::sqrt(std::max(0.0, p * p - 4.0 * r));
    const double z[2] = {(-p + sq) * 0.5, (-p - sq) * 0.5};
    int real = 0, complexAt = 3;
    // Real pairs fill the arrays from the front and imaginary pairs from the back. For y^4 - 1, z
    // is 1 and -1, so re starts 1, -1, im[2] = 1, im[3] = -1 and the count is 2.
    for (double zk : z) {
        const double y = std::sqrt(std::fabs(zk));
        if (zk >= 0.0) {
            re[real] = y;
            im[real++] = 0.0;
            re[real] = -y;
            im[real++] = 0.0;
        } else {
            re[complexAt] = 0.0;
            im[complexAt--] = -y;
            re[complexAt] = 0.0;
            im[complexAt--] = y;
        }
    }
    return real;
}

}  // namespace

int solveCubic(const double c[4], double roots[3], int* count) {
    *count = cubicEstimates(c, roots);
    for (int i = 0; i < *count; ++i) roots[i] -= cubicValue(c, roots[i]) / cubicSlope(c, roots[i]);
    return 0;
}

int solveQuartic(const double c[5], double re[4], double im[4], int* count) {
    *count = 0;
    if (!(c[4] < 0.0 || c[4] > 0.0)) return solveCubic(c, re, count);
    const double c4 = c[4], c3 = c[3], c2 = c[2], c1 = c[1], c0 = c[0];
    // With x = y - c3 / (4 c4) the quartic becomes y^4 + p y^2 + q y + r; shift undoes this at the
    // end for real and complex roots alike.
    const double p = (8.0 * c4 * c2 - 3.0 * c3 * c3) / (8.0 * c4 * c4);
    const double q =
        (c3 * c3 * c3 - 4.0 * c2 * c3 * c4 + 8.0 * c1 * c4 * c4) / (8.0 * c4 * c4 * c4);
    const double r = (-3.0 * c3 * c3 * c3 * c3 + 256.0 * c0 * c4 * c4 * c4 +
                      16.0 * c2 * c3 * c3 * c4 - 64.0 * c1 * c3 * c4 * c4) /
                     (256.0 * c4 * c4 * c4 * c4);
    const double resolvent[4] = {4.0 * p * r - q * q, -8.0 * r, -4.0 * p, 8.0};
    double cubicRoots[3];
    int cubicCount = 0;
    solveCubic(resolvent, cubicRoots, &cubicCount);
    // At m = p / 2 the resolvent equals -q^2, and its leading coefficient is positive, so its
    // largest real root is at least p / 2. Picking that root keeps s2 = 2m - p from being negative
    // except by rounding.
    double m = -1e99;
    for (int i = 0; i < cubicCount; ++i)
        if (cubicRoots[i] > m) m = cubicRoots[i];
    const double shift = c3 / (4.0 * c4);
    const double s2 = 2.0 * m - p;
    if (s2 <= 0.0) {
        *count = biquadraticRoots(p, r, re, im);
    } else {
        for (int k = 0; k < 4; ++k) im[k] = 0.0;
        // The quartic factors into (y^2 - s y + m + t)(y^2 + s y + m - t), with discriminants D2
        // and D1. For roots 1, 2, 3, 4: p = -2.5, q = 0, r = 0.5625, m = 0.75, s = 2, D1 = D2 = 1,
        // so y is 1.5, 0.5, -0.5, -1.5, and shift = -2.5 restores 4, 3, 2, 1.
        const double s = std::sqrt(s2);
        const double t = q / (2.0 * s);
        const double D1 = s2 + 4.0 * (t - m);
        const double D2 = s2 - 4.0 * (t + m);
        if (D2 >= 0.0 && D1 >= 0.0) {
            re[0] = (s + std::sqrt(D2)) / 2.0;
            re[1] = (s - std::sqrt(D2)) / 2.0;
            re[2] = (std::sqrt(D1) - s) / 2.0;
            re[3] = -(s + std::sqrt(D1)) / 2.0;
            *count = 4;
        } else if (D2 >= 0.0) {
            re[0] = (s + std::sqrt(D2)) / 2.0;
            re[1] = (s - std::sqrt(D2)) / 2.0;
            re[2] = re[3] = -s / 2.0;
            im[2] = std::sqrt(-D1 / 4.0);
            im[3] = -im[2];
            *count = 2;
        } else if (D1 >= 0.0) {
            re[0] = (std::sqrt(D1) - s) / 2.0;
            re[1] = -(std::sqrt(D1) + s) / 2.0;
            re[2] = re[3] = s / 2.0;
            im[2] = std::sqrt(-D2 / 4.0);
            im[3] = -im[2];
            *count = 2;
        } else {
            re[0] = re[1] = -s / 2.0;
            re[2] = re[3] = s / 2.0;
            im[0] = std::sqrt(-D1 / 4.0);
            im[1] = -im[0];
            im[2] = std::sqrt(-D2 / 4.0);
            im[3] = -im[2];
        }
    }
    for (int k = 0; k < 4; ++k) re[k] -= shift;
    return 0;
}

int solveQuintic(const double c[6], double re[5], double im[5], int* count, double start) {
    *count = 0;
    ConsoleLine() << "\n Quintic!\n";
    if (!(c[5] < 0.0 || c[5] > 0.0)) {
        ConsoleLine() << "\n ERROR: NOT A QUINTIC EQUATION";
        return 0;
    }
    double x = start, x1 = start;
    bool converged = false;
    for (int step = 0; step < kQuinticSteps && !converged; ++step) {
        const double f = ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
        const double df =
            (((5.0 * c[5] * x + 4.0 * c[4]) * x + 3.0 * c[3]) * x + 2.0 * c[2]) * x + c[1];
        x1 = x - f / df;
        char line[96];
        // A very large iterate printed with %f can need over 300 characters; snprintf cuts it to
        // fit the buffer.
        std::snprintf(line, sizeof line, "\n %f\t%f!", x, x1);
        ConsoleLine() << line;
        // NaN would never meet the convergence test, so without this exit the loop would run
        // through its remaining steps.
        if (!std::isfinite(x1)) break;
        converged = std::fabs(x1 - x) <= 1e-8;
        x = x1;
    }
    // On this path, as for a zero c[5], re and im are left unwritten.
    if (!converged) {
        ConsoleLine() << "\n ERROR: NO QUINTIC ROOT FOUND\n";
        return 0;
    }
    // Synthetic division by (x - x1), with the remainder dropped. For x^5 - 1 and x1 = 1 all five
    // coefficients come out as 1. b4 equals the non-zero c[5], so solveQuartic takes its quartic
    // path and fills all of im.
    const double b4 = c[5];
    const double b3 = b4 * x1 + c[4];
    const double b2 = b3 * x1 + c[3];
    const double b1 = b2 * x1 + c[2];
    const double b0 = b1 * x1 + c[1];
    const double deflated[5] = {b0, b1, b2, b3, b4};
    int quarticCount = 0;
    solveQuartic(deflated, re + 1, im + 1, &quarticCount);
    re[0] = x1;
    im[0] = 0.0;
    *count = quarticCount + 1;
    return 0;
}

// When either argument is NaN the comparison is false and b is returned, so the order of arguments
// matters; maxOf behaves the same way.
double minOf(double a, double b) { return a < b ? a : b; }

double maxOf(double a, double b) { return a > b ? a : b; }

int signOf(double x) {
    if (x < 0.0) return -1;
    if (x > 0.0) return 1;
    return 0;
}

double cubeRoot(double x) {
    if (!(x < 0.0 || x > 0.0)) return 0.0;
    // pow gives NaN for a negative base with a fractional exponent, so the root is taken of the
    // magnitude and the sign is put back afterwards.
    const double r = std::fabs(std::pow(std::fabs(x), kThird));
    return x < 0.0 ? -r : r;
}
