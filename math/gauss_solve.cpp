/*
 * Solves a square linear system in place by Gaussian elimination with scaled row pivoting, then
 * back substitution. The matrix is stored row by row and is overwritten, and the solution replaces
 * b. A result of 0 means a pivot or row was negligible, with both arrays possibly half changed.
 */
#include <cmath>
#include <cstddef>
#include <utility>

#include "numerics.h"

namespace {

constexpr double kNegligible = 1e-10;

}  // namespace

int mtxGaussSolve(double* a, int n, double* b) {
    if (n < 1) return 1;
    const auto row = [a, n](int i) { return a + std::ptrdiff_t(i) * n; };
    for (int k = 0; k < n - 1; ++k) {
        int p = k;
        double bestRatio = 0.0;
        for (int i = k; i < n; ++i) {
            const double* ai = row(i);
            double rowMagnitude = 0.0;
            for (int j = k; j < n; ++j)
                if (std::fabs(ai[j]) > rowMagnitude) rowMagnitude = std::fabs(ai[j]);
            if (rowMagnitude < kNegligible) return 0;
            const double lead = std::fabs(ai[k]);
            // Pivots are compared relative to their row's largest remaining entry: for rows (1,
            // 1000) and (1, 1) the ratios are 0.001 and 1, so the second wins.
            if (lead >= kNegligible && lead / rowMagnitude > bestRatio) {
                bestRatio = lead / rowMagnitude;
                p = i;
            }
        }
        if (std::fabs(row(p)[k]) < kNegligible) return 0;
        if (p != k) {
            for (int j = k; j < n; ++j) std::swap(row(p)[j], row(k)[j]);
            std::swap(b[p], b[k]);
        }
        const double* ak = row(k);
        for (int i = k + 1; i < n; ++i) {
            double* ai = row(i);
            const double f = ai[k] / ak[k];
            // Column k below the pivot keeps its old values, since no later step reads them.
            for (int j = k + 1; j < n; ++j) ai[j] -= ak[j] * f;
            b[i] -= b[k] * f;
        }
    }
    // Elimination stops before the last row, so its pivot is checked here, before the division.
    if (std::fabs(row(n - 1)[n - 1]) <= kNegligible) return 0;
    for (int i = n - 1; i >= 0; --i) {
        const double* ai = row(i);
        double sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= ai[j] * b[j];
        b[i] = sum / ai[i];
    }
    return 1;
}
