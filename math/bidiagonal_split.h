#pragma once

// Steps common to the two Golub-Reinsch decompositions (mtxSVD, svdcmp) on
// row-major arrays. Each keeps its own hypotenuse and its own QR sweep.

#include <cmath>
#include <cstddef>

namespace {

// Rotates columns p and q of a rows x cols row-major matrix by (c, s).
inline void rotate_columns(double* a, int rows, int cols, int p, int q, double c, double s) {
    for (int r = 0; r < rows; ++r) {
        double* ar = a + std::ptrdiff_t(r) * cols;
        const double x = ar[p];
        const double y = ar[q];
        ar[p] = x * c + y * s;
        ar[q] = y * c - x * s;
    }
}

// Split test on the bidiagonal (diagonal w, superdiagonal e, e[0] = 0) for
// value k: returns the lowest l such that e[l..k] holds nothing negligible
// against anorm. When w[l - 1] is negligible, e[l..k] are first cancelled by
// rotations against column l - 1 of u (m x n). e[0] is 0, so l = 0 always
// splits; the loop stops there by its bound, which also holds when NaN input
// makes every comparison fail. Always inlined, so the callers' sweeps compile
// as one loop, down to which NaN operand an operation passes on.
template <typename Hypot>
__attribute__((always_inline)) inline int split_bidiagonal(int k, double* w, double* e,
                                                           double anorm, double* u, int m, int n,
                                                           Hypot hypot) {
    const auto negligible = [anorm](double x) { return std::fabs(x) + anorm == anorm; };
    int l = k;
    bool cancel = false;
    for (; l > 0; --l) {
        if (negligible(e[l])) break;
        if (negligible(w[l - 1])) {
            cancel = true;
            break;
        }
    }
    if (cancel) {
        const int nm = l - 1;
        double c = 0.0, s = 1.0;
        for (int i = l; i <= k; ++i) {
            const double f = s * e[i];
            e[i] = c * e[i];
            if (negligible(f)) break;
            const double g = w[i];
            const double h = hypot(f, g);
            w[i] = h;
            c = g / h;
            s = -f / h;
            rotate_columns(u, m, n, nm, i, c, s);
        }
    }
    return l;
}

}  // namespace
