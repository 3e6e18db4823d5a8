#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bidiagonal_split.h"
#include "numerics.h"

// Golub-Reinsch on row-major arrays. The column operations of the reduction
// and of the accumulations gather their per-column sums row by row into a
// scratch row that is free at that moment (the tail of rv1, row i of V, row i
// of U), so the inner loops run over contiguous memory; each sum still adds
// its terms in the same order.

namespace {

constexpr int kMaxSweeps = 30;

double direct_hypot(double p, double q) { return std::sqrt(p * p + q * q); }

// The Householder sign choice: -sqrt(s) for f >= 0, +sqrt(s) otherwise.
double householder_norm(double s, double f) { return f >= 0.0 ? -std::sqrt(s) : std::sqrt(s); }

// Householder reduction of u (m x n) to upper bidiagonal form: diagonal in w,
// superdiagonal in rv1 (rv1[0] = 0); the reflectors stay in u. Returns anorm,
// the largest |w[i]| + |rv1[i]|.
double reduce_to_bidiagonal(int m, int n, double* u, double* w, double* rv1) {
    const auto row = [u, n](int i) { return u + std::ptrdiff_t(i) * n; };
    double g = 0.0, scale = 0.0, anorm = 0.0;
    for (int i = 0; i < n; ++i) {
        const int l = i + 1;
        rv1[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        if (i < m) {
            for (int k = i; k < m; ++k) scale += std::fabs(row(k)[i]);
            if (scale != 0.0) {
                for (int k = i; k < m; ++k) {
                    row(k)[i] /= scale;
                    s += row(k)[i] * row(k)[i];
                }
                double f = row(i)[i];
                g = householder_norm(s, f);
                const double h = f * g - s;
                row(i)[i] = f - g;
                double* dots = rv1;  // rv1[l..n-1] is written only by the right reflector below
                for (int j = l; j < n; ++j) dots[j] = 0.0;
                for (int k = i; k < m; ++k) {
                    const double* uk = row(k);
                    const double uki = uk[i];
                    for (int j = l; j < n; ++j) dots[j] += uki * uk[j];
                }
                for (int j = l; j < n; ++j) dots[j] /= h;
                for (int k = i; k < m; ++k) {
                    double* uk = row(k);
                    const double uki = uk[i];
                    for (int j = l; j < n; ++j) uk[j] += dots[j] * uki;
                }
                for (int k = i; k < m; ++k) row(k)[i] *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i < m && i != n - 1) {
            double* ui = row(i);
            for (int k = l; k < n; ++k) scale += std::fabs(ui[k]);
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    ui[k] /= scale;
                    s += ui[k] * ui[k];
                }
                const double f = ui[l];
                g = householder_norm(s, f);
                const double h = f * g - s;
                ui[l] = f - g;
                for (int k = l; k < n; ++k) rv1[k] = ui[k] / h;
                for (int j = l; j < m; ++j) {
                    double* uj = row(j);
                    double dot = 0.0;
                    for (int k = l; k < n; ++k) dot += uj[k] * ui[k];
                    for (int k = l; k < n; ++k) uj[k] += dot * rv1[k];
                }
                for (int k = l; k < n; ++k) ui[k] *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }
    return anorm;
}

// Builds V (n x n) from the right reflectors in the rows of u.
void accumulate_right(int n, const double* u, double* v, const double* rv1) {
    const auto urow = [u, n](int i) { return u + std::ptrdiff_t(i) * n; };
    const auto vrow = [v, n](int i) { return v + std::ptrdiff_t(i) * n; };
    int l = n;
    double g = 0.0;
    for (int i = n - 1; i >= 0; --i) {
        double* vi = vrow(i);
        if (i < n - 1) {
            if (g != 0.0) {
                const double* ui = urow(i);
                for (int j = l; j < n; ++j) vrow(j)[i] = (ui[j] / ui[l]) / g;
                double* dots = vi;  // row i of V, columns l..n-1, is zeroed below
                for (int j = l; j < n; ++j) dots[j] = 0.0;
                for (int k = l; k < n; ++k) {
                    const double* vk = vrow(k);
                    const double uik = ui[k];
                    for (int j = l; j < n; ++j) dots[j] += uik * vk[j];
                }
                for (int k = l; k < n; ++k) {
                    double* vk = vrow(k);
                    const double vki = vk[i];
                    for (int j = l; j < n; ++j) vk[j] += dots[j] * vki;
                }
            }
            for (int j = l; j < n; ++j) {
                vi[j] = 0.0;
                vrow(j)[i] = 0.0;
            }
        }
        vi[i] = 1.0;
        g = rv1[i];
        l = i;
    }
}

// Turns the left reflectors in u (m x n) into the columns of U.
void accumulate_left(int m, int n, double* u, const double* w) {
    const auto row = [u, n](int i) { return u + std::ptrdiff_t(i) * n; };
    for (int i = std::min(m, n) - 1; i >= 0; --i) {
        const int l = i + 1;
        double g = w[i];
        double* ui = row(i);
        for (int j = l; j < n; ++j) ui[j] = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            double* factors = ui;  // row i, columns l..n-1: zero, and outside the sums
            for (int k = l; k < m; ++k) {
                const double* uk = row(k);
                const double uki = uk[i];
                for (int j = l; j < n; ++j) factors[j] += uki * uk[j];
            }
            for (int j = l; j < n; ++j) factors[j] = (factors[j] / ui[i]) * g;
            for (int k = l; k < m; ++k) {
                double* uk = row(k);
                const double uki = uk[i];
                for (int j = l; j < n; ++j) uk[j] += factors[j] * uki;
            }
            for (int j = l; j < n; ++j) ui[j] = factors[j] * ui[i];
            for (int j = i; j < m; ++j) row(j)[i] *= g;
        } else {
            for (int j = i; j < m; ++j) row(j)[i] = 0.0;
        }
        ui[i] += 1.0;
    }
}

// Implicit-shift QR on the bidiagonal (w, rv1), one singular value at a time
// from the last. Returns false when some value did not converge.
bool diagonalize(int m, int n, double* u, double* w, double* v, double* rv1, double anorm) {
    bool allConverged = true;
    for (int k = n - 1; k >= 0; --k) {
        bool converged = false;
        for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
            const int l = split_bidiagonal(k, w, rv1, anorm, u, m, n, direct_hypot);
            double z = w[k];
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    for (int r = 0; r < n; ++r)
                        v[std::ptrdiff_t(r) * n + k] = -v[std::ptrdiff_t(r) * n + k];
                }
                converged = true;
                break;
            }
            double x = w[l];
            const int nm = k - 1;
            double y = w[nm];
            double g = rv1[nm];
            double h = rv1[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = direct_hypot(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + (f >= 0.0 ? g : -g))) - h)) / x;
            double c = 1.0, s = 1.0;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = direct_hypot(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                rotate_columns(v, n, n, j, i, c, s);
                z = direct_hypot(f, h);
                w[j] = z;
                if (z != 0.0) {
                    c = f / z;
                    s = h / z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                rotate_columns(u, m, n, j, i, c, s);
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
        if (!converged) allConverged = false;
    }
    return allConverged;
}

}  // namespace

int mtxSVD(const double* a, int m, int n, double* u, double* w, double* v, double* rv1) {
    if (n < 1) return 1;
    if (m > 0) std::copy(a, a + std::ptrdiff_t(m) * n, u);
    const double anorm = reduce_to_bidiagonal(m, n, u, w, rv1);
    accumulate_right(n, u, v, rv1);
    accumulate_left(m, n, u, w);
    return diagonalize(m, n, u, w, v, rv1, anorm) ? 1 : 0;
}
