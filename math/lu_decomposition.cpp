/*
 * Solves, inverts and takes determinants of row-major n x n matrices held in one block, by LU
 * decomposition. LUdmcp factors the block in place; LUbksb then needs that block with its pivots,
 * and mtxLUDeterminant needs it with its parity. mtxDeterminant and mtxInverse run these steps on
 * a scratch copy.
 */
#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "crout_lu.h"
#include "numerics.h"
#include "scratch_array.h"

namespace {

auto row_major(double* a, int n) {
    // The index is widened before multiplying: with n = 50000 the last row starts at 2499950000,
    // beyond a 32-bit int.
    return [a, n](int i, int j) -> double& { return a[std::ptrdiff_t(i) * n + j]; };
}

auto row_major(const double* a, int n) {
    return [a, n](int i, int j) -> const double& { return a[std::ptrdiff_t(i) * n + j]; };
}

}  // namespace

int LUdmcp(double* a, int n, int* pivot, double* parity, double* scale) {
    *parity = 1.0;
    if (n < 1) return 1;
    const auto at = row_major(a, n);
    for (int i = 0; i < n; ++i) {
        const double big = crout_row_magnitude(at, n, i);
        // Returning here skips the elimination, so pivot is not set and `a` holds no factors to
        // solve with.
        if (big == 0.0) {
            std::printf("\nLUdmcp: Singular Matrix");
            return 0;
        }
        scale[i] = 1.0 / big;
    }
    crout_eliminate(at, n, pivot, parity, scale, 1e-10);
    return 1;
}

void LUbksb(const double* a, int n, const int* pivot, double* b) {
    if (n < 1) return;
    crout_substitute(row_major(a, n), n, pivot, b);
}

double mtxLUDeterminant(const double* a, double parity, int n) {
    // Parity carries the sign of the row exchanges: parity -1 with diagonal 2, 3 gives -6.
    double product = parity;
    for (int i = 0; i < n; ++i) product *= a[std::ptrdiff_t(i) * n + i];
    return product;
}

double mtxDeterminant(const double* a, int n) {
    if (n < 1) return 1.0;
    const std::ptrdiff_t count = std::ptrdiff_t(n) * n;
    ScratchArray<double> work(count + n);
    ScratchArray<int> pivot(n);
    std::copy(a, a + count, work.get());
    double parity = 1.0;
    if (!LUdmcp(work.get(), n, pivot.get(), &parity, work.get() + count)) return 0.0;
    return mtxLUDeterminant(work.get(), parity, n);
}

void mtxInverse(const double* a, int n, double* out) {
    if (n < 1) return;
    const std::ptrdiff_t count = std::ptrdiff_t(n) * n;
    // One block holds three parts: for n = 3, the copy at 0 to 8, scale at 9 to 11 and column at
    // 12 to 14.
    ScratchArray<double> work(count + 2 * std::ptrdiff_t(n));
    ScratchArray<int> pivot(n);
    double* lu = work.get();
    double* scale = lu + count;
    double* column = scale + n;
    // From here on `a` is not read, so `out` may be the same block.
    std::copy(a, a + count, lu);
    double parity = 1.0;
    if (!LUdmcp(lu, n, pivot.get(), &parity, scale)) {
        std::fill(out, out + count, 0.0);
        return;
    }
    for (int j = 0; j < n; ++j) {
        std::fill(column, column + n, 0.0);
        column[j] = 1.0;
        // Solving for unit vector j gives column j of the inverse; the factors are reused for each
        // j.
        LUbksb(lu, n, pivot.get(), column);
        for (int i = 0; i < n; ++i) out[std::ptrdiff_t(i) * n + j] = column[i];
    }
}

void mtxInvert(const double* a, int n, double* out) { mtxInverse(a, n, out); }
