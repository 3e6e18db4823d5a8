/*
 * Computes a singular value decomposition with plain loops and requires mtxSVD to return the same
 * numbers. PlainSvd does all its work in the constructor: it reduces the matrix to bidiagonal
 * form, builds V and then U from the stored reflections, and applies shifted QR rotations until
 * each value is isolated. The stages cannot be swapped, since V is built from row data in u that
 * the U stage then clears. The test gives one seeded matrix per shape to both sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "math/numerics_test_matrices.h"
#include "numerics.h"

namespace {

// Golub-Reinsch written step by step from the algorithm's description, with
// column-wise loops and no reordering; the library must agree bit for bit.
struct PlainSvd {
    int m, n;
    // u starts as a copy of the input, carries the reflection vectors during the reduction and
    // ends as U. rv1[i] is the superdiagonal entry above w[i], so rv1[0] is 0.
    std::vector<double> u, w, v, rv1;
    double& U(int i, int j) { return u[i * n + j]; }
    double& V(int i, int j) { return v[i * n + j]; }

    PlainSvd(const std::vector<double>& a, int rows, int cols)
        : m(rows), n(cols), u(a), w(cols), v(cols * cols), rv1(cols) {
        auto hyp = [](double p, double q) { return std::sqrt(p * p + q * q); };
        double g = 0, scale = 0, anorm = 0, s = 0, f = 0, h = 0;
        int l = 0;
        for (int i = 0; i < n; ++i) {
            l = i + 1;
            rv1[i] = scale * g;
            g = s = scale = 0;
            if (i < m) {
                // Dividing by the column's absolute sum keeps the squares from overflowing or
                // underflowing. A zero sum means there is nothing to eliminate, and w[i] becomes
                // 0.
                for (int k = i; k < m; ++k) scale += std::fabs(U(k, i));
                if (scale != 0) {
                    for (int k = i; k < m; ++k) {
                        U(k, i) /= scale;
                        s += U(k, i) * U(k, i);
                    }
                    f = U(i, i);
                    // g takes the sign opposite to f, so f - g adds magnitudes and loses no
                    // digits. A column (3, 4) has scale 7, s = 25/49, g = -5/7 and h = -40/49,
                    // which gives w[i] = -5.
                    g = f >= 0 ? -std::sqrt(s) : std::sqrt(s);
                    h = f * g - s;
                    U(i, i) = f - g;
                    for (int j = l; j < n; ++j) {
                        double sum = 0;
                        for (int k = i; k < m; ++k) sum += U(k, i) * U(k, j);
                        f = sum / h;
                        for (int k = i; k < m; ++k) U(k, j) += f * U(k, i);
                    }
                    for (int k = i; k < m; ++k) U(k, i) *= scale;
                }
            }
            w[i] = scale * g;
            g = s = scale = 0;
            if (i < m && i != n - 1) {
                for (int k = l; k < n; ++k) scale += std::fabs(U(i, k));
                if (scale != 0) {
                    for (int k = l; k < n; ++k) {
                        U(i, k) /= scale;
                        s += U(i, k) * U(i, k);
                    }
                    f = U(i, l);
                    g = f >= 0 ? -std::sqrt(s) : std::sqrt(s);
                    h = f * g - s;
                    U(i, l) = f - g;
                    // From index l on, rv1 is only scratch here; later passes of the outer loop
                    // overwrite each entry with its superdiagonal value.
                    for (int k = l; k < n; ++k) rv1[k] = U(i, k) / h;
                    for (int j = l; j < m; ++j) {
                        double sum = 0;
                        for (int k = l; k < n; ++k) sum += U(j, k) * U(i, k);
                        for (int k = l; k < n; ++k) U(j, k) += sum * rv1[k];
                    }
                    for (int k = l; k < n; ++k) U(i, k) *= scale;
                }
            }
            anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
        }
        for (int i = n - 1; i >= 0; --i) {
            if (i < n - 1) {
                // g and l still hold rv1[i + 1] and i + 1 from the previous pass. For a wide
                // matrix g is 0 when i >= m, which keeps U(i, ...) from being read beyond its last
                // row.
                if (g != 0) {
                    for (int j = l; j < n; ++j) V(j, i) = (U(i, j) / U(i, l)) / g;
                    for (int j = l; j < n; ++j) {
                        double sum = 0;
                        for (int k = l; k < n; ++k) sum += U(i, k) * V(k, j);
                        for (int k = l; k < n; ++k) V(k, j) += sum * V(k, i);
                    }
                }
                for (int j = l; j < n; ++j) V(i, j) = V(j, i) = 0;
            }
            V(i, i) = 1;
            g = rv1[i];
            l = i;
        }
        for (int i = std::min(m, n) - 1; i >= 0; --i) {
            l = i + 1;
            g = w[i];
            for (int j = l; j < n; ++j) U(i, j) = 0;
            if (g != 0) {
                g = 1 / g;
                for (int j = l; j < n; ++j) {
                    double sum = 0;
                    for (int k = l; k < m; ++k) sum += U(k, i) * U(k, j);
                    f = (sum / U(i, i)) * g;
                    for (int k = i; k < m; ++k) U(k, j) += f * U(k, i);
                }
                for (int j = i; j < m; ++j) U(j, i) *= g;
            } else {
                // With w[i] at 0 there is nothing to divide by, so the column is cleared from row
                // i down and the += 1 below makes it a unit vector.
                for (int j = i; j < m; ++j) U(j, i) = 0;
            }
            U(i, i) += 1;
        }
        for (int k = n - 1; k >= 0; --k) {
            for (int its = 0; its < 30; ++its) {
                bool flag = true;
                int nm = 0;
                for (l = k; l >= 0; --l) {
                    nm = l - 1;
                    // A value is negligible when adding it leaves anorm unchanged: against anorm =
                    // 1, 1e-17 is and 1e-15 is not. The zero in rv1[0] stops the scan at l = 0,
                    // before w[-1] could be read.
                    if (std::fabs(rv1[l]) + anorm == anorm) {
                        flag = false;
                        break;
                    }
                    if (std::fabs(w[nm]) + anorm == anorm) break;
                }
                if (flag) {
                    // Here w[l - 1] is negligible but rv1[l] is not. Rotating column l - 1 of U
                    // against columns l to k removes rv1[l]; starting with c = 0 clears it in the
                    // first pass.
                    double c = 0;
                    s = 1;
                    for (int i = l; i <= k; ++i) {
                        f = s * rv1[i];
                        rv1[i] = c * rv1[i];
                        if (std::fabs(f) + anorm == anorm) break;
                        g = w[i];
                        h = hyp(f, g);
                        w[i] = h;
                        c = g / h;
                        s = -f / h;
                        for (int j = 0; j < m; ++j) {
                            const double y = U(j, nm), z = U(j, i);
                            U(j, nm) = y * c + z * s;
                            U(j, i) = z * c - y * s;
                        }
                    }
                }
                double z = w[k];
                if (l == k) {
                    // Singular values are kept non-negative. Negating column k of V together with
                    // w[k] leaves the product U diag(w) V^T unchanged.
                    if (z < 0) {
                        w[k] = -z;
                        for (int j = 0; j < n; ++j) V(j, k) = -V(j, k);
                    }
                    break;
                }
                double x = w[l];
                nm = k - 1;
                double y = w[nm];
                g = rv1[nm];
                h = rv1[k];
                f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
                g = hyp(f, 1);
                // The sign given to g follows f, so the inner divisor has a magnitude of at least
                // 1.
                f = ((x - z) * (x + z) + h * ((y / (f + (f >= 0 ? g : -g))) - h)) / x;
                double c = 1;
                s = 1;
                for (int j = l; j <= nm; ++j) {
                    const int i = j + 1;
                    g = rv1[i];
                    y = w[i];
                    h = s * g;
                    g = c * g;
                    z = hyp(f, h);
                    rv1[j] = z;
                    c = f / z;
                    s = h / z;
                    f = x * c + g * s;
                    g = g * c - x * s;
                    h = y * s;
                    y = y * c;
                    for (int r = 0; r < n; ++r) {
                        const double p = V(r, j), q = V(r, i);
                        V(r, j) = p * c + q * s;
                        V(r, i) = q * c - p * s;
                    }
                    z = hyp(f, h);
                    w[j] = z;
                    if (z != 0) {
                        c = f / z;
                        s = h / z;
                    }
                    f = c * g + s * y;
                    x = c * y - s * g;
                    for (int r = 0; r < m; ++r) {
                        const double p = U(r, j), q = U(r, i);
                        U(r, j) = p * c + q * s;
                        U(r, i) = q * c - p * s;
                    }
                }
                // The first rotation stored its length in rv1[l], which lies outside the block and
                // must be 0 again. f and x are the new bottom entries that the next pass tests.
                rv1[l] = 0;
                rv1[k] = f;
                w[k] = x;
            }
        }
    }
};

TEST(MtxSvd, MatchesPlainGolubReinschBitForBit) {
    struct Shape {
        int m, n, rank;
    };
    const Shape shapes[] = {{1, 1, 0}, {3, 3, 0}, {7, 4, 0}, {9, 9, 0}, {40, 6, 0},
                            {25, 25, 0}, {8, 5, 2}, {2, 5, 0}, {4, 9, 0}};
    uint32_t seed = 900;
    for (const Shape& c : shapes) {
        SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n));
        const std::vector<double> a =
            c.rank ? random_rank_matrix(c.m, c.n, c.rank, seed) : random_matrix(c.m, c.n, seed);
        ++seed;
        const PlainSvd plain(a, c.m, c.n);
        std::vector<double> u(c.m * c.n), w(c.n), v(c.n * c.n), rv1(c.n);
        ASSERT_EQ(mtxSVD(a.data(), c.m, c.n, u.data(), w.data(), v.data(), rv1.data()), 1);
        // Vector equality applies == to each double, so a difference in the last digit fails.
        // Changing the order of a sum on either side can be enough.
        EXPECT_EQ(w, plain.w);
        EXPECT_EQ(u, plain.u);
        EXPECT_EQ(v, plain.v);
    }
}

}  // namespace
