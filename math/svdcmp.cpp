/*
 * Decomposes a matrix in place in three stages: Householder reflections reduce it to bidiagonal
 * form, the stored reflections are multiplied out into U and V, and QR sweeps remove the remaining
 * super-diagonal. The stages share the array a, which holds first the input, then the reflectors,
 * then U. accumulate_right must run before accumulate_left, because the latter zeroes the rows in
 * which the right-hand reflectors are stored. Every rotation of the sweeps is applied to the
 * columns of U and V as well, so the product of the factors is kept.
 */
#include "svdcmp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bidiagonal_split.h"
#include "require_block.h"

namespace {

// Counts tests, not sweeps: the 30th failed test throws before its sweep, so a value gets at most
// 29 sweeps.
constexpr int kSplitTestsPerValue = 30;

// |a| with the sign of b (b = 0 counts as positive).
double with_sign_of(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Row-major element access on the working arrays of one decomposition.
struct Dense {
    double* data;
    int cols;
    // The const covers only the view; elements stay writable through a const Dense&, which is how
    // the stages below update a and v.
    double& operator()(int r, int c) const { return data[r * cols + c]; }
};

// The Householder vector of the count values x[0], x[stride], ..., made in
// place: x scaled by its 1-norm, then x[0] -= g, with g = -sign(x[0]) |x| and
// h = x[0] g - |x|^2 taken before. A zero vector stays as it is (scale 0).
struct Householder {
    double scale = 0.0;
    double g = 0.0;
    double h = 0.0;
};

// For (3, 4): scale = 7, the scaled vector is (3/7, 4/7), g = -5/7, h = -40/49, and x[0] becomes
// 8/7. The caller's scale * g = -5 is the element the reflection leaves in place of the vector.
Householder make_householder(double* x, std::ptrdiff_t stride, int count) {
    Householder r;
    for (int k = 0; k < count; ++k) r.scale += std::fabs(x[k * stride]);
    if (r.scale == 0.0) return r;
    double s = 0.0;
    for (int k = 0; k < count; ++k) {
        double& xk = x[k * stride];
        xk /= r.scale;
        s += xk * xk;
    }
    const double f = x[0];
    // g takes the sign opposite to x[0], so that f - g adds magnitudes and loses no digits to
    // cancellation.
    r.g = -with_sign_of(std::sqrt(s), f);
    r.h = f * r.g - s;
    x[0] = f - r.g;
    return r;
}

// What the reduction hands on: anorm, the largest |w[i]| + |e[i]|, is passed to the split tests,
// while last_g and last_l are the starting state of accumulate_right.
struct Bidiagonal {
    double anorm;
    double last_g;
    int last_l;
};

// Householder reduction to bidiagonal form: w the diagonal, e the
// super-diagonal (e[0] = 0); the reflectors stay in a.
Bidiagonal bidiagonalize(const Dense& a, int m, int n, std::vector<double>& w,
                         std::vector<double>& e) {
    double g = 0.0, scale = 0.0, anorm = 0.0;
    int l = 0;
    for (int i = 0; i < n; ++i) {
        l = i + 1;
        // g and scale still belong to the right-hand reflector of the previous row. In the first
        // pass both are 0, which makes e[0] = 0.
        e[i] = scale * g;
        g = scale = 0.0;
        // When m < n, the passes with i >= m have no row left to reduce, so their w[i] and the
        // following reflector are 0.
        if (i < m) {
            const Householder left = make_householder(&a(i, i), n, m - i);
            scale = left.scale;
            g = left.g;
            if (scale != 0.0) {
                for (int j = l; j < n; ++j) {
                    double dot = 0.0;
                    for (int k = i; k < m; ++k) dot += a(k, i) * a(k, j);
                    // h is negative, so adding factor times the reflector subtracts the
                    // projection. This applies the reflection to every column right of i.
                    const double factor = dot / left.h;
                    for (int k = i; k < m; ++k) a(k, j) += factor * a(k, i);
                }
                // Undoes the scaling, since accumulate_left combines this column with w[i], which
                // is unscaled too.
                for (int k = i; k < m; ++k) a(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = scale = 0.0;
        if (i < m && i != n - 1) {
            const Householder right = make_householder(&a(i, l), 1, n - l);
            scale = right.scale;
            g = right.g;
            if (scale != 0.0) {
                // The tail of e is scratch space here, holding the reflector divided by h. Each
                // e[k] gets its real value at the start of pass k.
                for (int k = l; k < n; ++k) e[k] = a(i, k) / right.h;
                for (int j = l; j < m; ++j) {
                    double dot = 0.0;
                    for (int k = l; k < n; ++k) dot += a(j, k) * a(i, k);
                    for (int k = l; k < n; ++k) a(j, k) += dot * e[k];
                }
                for (int k = l; k < n; ++k) a(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(e[i]));
    }
    return {anorm, g, l};
}

// Accumulates the right-hand reflectors into v, last to first.
void accumulate_right(const Dense& a, const Dense& v, int n, const std::vector<double>& e,
                      Bidiagonal reduced) {
    double g = reduced.last_g;
    int l = reduced.last_l;
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            // g is now e[i + 1], set at the end of the previous pass. Zero means row i made no
            // reflector, so the part of v already built stays as it is.
            if (g != 0.0) {
                // Double division avoids a possible underflow.
                for (int j = l; j < n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;
                for (int j = l; j < n; ++j) {
                    double dot = 0.0;
                    for (int k = l; k < n; ++k) dot += a(i, k) * v(k, j);
                    for (int k = l; k < n; ++k) v(k, j) += dot * v(k, i);
                }
            }
            for (int j = l; j < n; ++j) v(i, j) = v(j, i) = 0.0;
        }
        v(i, i) = 1.0;
        g = e[i];
        l = i;
    }
}

// Accumulates the left-hand reflectors into a, which becomes U.
void accumulate_left(const Dense& a, int m, int n, const std::vector<double>& w) {
    // Only the first min(m, n) columns carry a reflector. When m < n, the columns from m on are
    // zeroed row by row and enter the sweeps as zeros.
    for (int i = std::min(m, n) - 1; i >= 0; --i) {
        const int l = i + 1;
        double g = w[i];
        for (int j = l; j < n; ++j) a(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; ++j) {
                // Starting at l rather than i is enough, because a(i, j) has just been set to 0.
                double dot = 0.0;
                for (int k = l; k < m; ++k) dot += a(k, i) * a(k, j);
                const double f = (dot / a(i, i)) * g;
                for (int k = i; k < m; ++k) a(k, j) += f * a(k, i);
            }
            for (int j = i; j < m; ++j) a(j, i) *= g;
        } else {
            // Without a reflector the column becomes a unit vector, once 1 is added on the
            // diagonal below.
            for (int j = i; j < m; ++j) a(j, i) = 0.0;
        }
        a(i, i) += 1.0;
    }
}

// Implicit-shift QR sweeps on the bidiagonal, one singular value at a time
// from the last.
void diagonalize(const Dense& a, const Dense& v, int m, int n, std::vector<double>& w,
                 std::vector<double>& e, double anorm) {
    for (int k = n - 1; k >= 0; --k) {
        for (int tests_left = kSplitTestsPerValue;;) {
            const int l = split_bidiagonal(k, w.data(), e.data(), anorm, a.data, m, n, hypotenuse);
            const double z_k = w[k];
            if (l == k) {
                // Negating the value together with its column of v leaves the product U diag(w)
                // V^T unchanged.
                if (z_k < 0.0) {
                    w[k] = -z_k;
                    for (int j = 0; j < n; ++j) v(j, k) = -v(j, k);
                }
                break;
            }
            if (--tests_left == 0) throw "no convergence in 30 svdcmp iterations";

            // Shift from the trailing 2 x 2 minor.
            double x = w[l];
            const int nm = k - 1;
            double y = w[nm];
            double g = e[nm];
            double h = e[k];
            double f = ((y - z_k) * (y + z_k) + (g - h) * (g + h)) / (2.0 * h * y);
            g = hypotenuse(f, 1.0);
            // g = sqrt(f^2 + 1) is given the sign of f, so the denominator has magnitude at least
            // 1. With f = 0 it is exactly 1.
            f = ((x - z_k) * (x + z_k) + h * ((y / (f + with_sign_of(g, f))) - h)) / x;

            double c = 1.0, s = 1.0;
            // Each step makes two rotations: the first acts on columns j and j + 1 of v, the
            // second on the same columns of a. f, g, h, x and y carry the unfinished elements to
            // the next step.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = e[i];
                y = w[i];
                h = s * g;
                g = c * g;
                double z = hypotenuse(f, h);
                e[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                rotate_columns(v.data, n, n, j, i, c, s);
                z = hypotenuse(f, h);
                w[j] = z;
                // If z is 0, f and h are both 0 and any rotation will do, so the previous c and s
                // are kept and no division by zero occurs.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                rotate_columns(a.data, m, n, j, i, c, s);
            }
            // The first step stored its z in e[l], which lies above the block just swept, so it is
            // cleared again.
            e[l] = 0.0;
            e[k] = f;
            w[k] = x;
        }
    }
}

}  // namespace

double hypotenuse(double a, double b) {
    const double p = std::fabs(a);
    const double q = std::fabs(b);
    if (p > q) {
        const double r = q / p;
        return p * std::sqrt(1.0 + r * r);
    }
    if (q == 0.0) return 0.0;
    const double r = p / q;
    return q * std::sqrt(1.0 + r * r);
}

void svdcmp(Matrix<double>& A, std::vector<double>& w, Matrix<double>& V) {
    const int m = A.rows;
    const int n = A.cols;
    require_block(A, "svdcmp: matrix without block");
    w.assign(static_cast<size_t>(n), 0.0);
    if (!V.resize(n, n)) throw "svdcmp: out of memory";
    std::vector<double> e(static_cast<size_t>(n), 0.0);
    // The views hold raw pointers, so they are made only after V has its final size.
    const Dense a{A.data, n};
    const Dense v{V.data, n};
    const Bidiagonal reduced = bidiagonalize(a, m, n, w, e);
    accumulate_right(a, v, n, e, reduced);
    accumulate_left(a, m, n, w);
    diagonalize(a, v, m, n, w, e, reduced.anorm);
}
