/*
 * Offers the LU routines for matrices reached through row pointers and indexed from 1, leaving row
 * 0 and column 0 unused. one_based maps the 0-based indices of the shared templates onto that
 * layout. mtxLUDCMP factors in place and must run before mtxLUBKSB; mtxInverseRowPtr wraps both
 * for plain row-major input and output.
 */
#include <cstddef>
#include <cstdio>
#include <limits>

#include "crout_lu.h"
#include "numerics.h"
#include "scratch_array.h"

namespace {

template <typename Row>
auto one_based(Row* a) {
    // Element (0, 0) is a[1][1]. The auto& result is writable or const as the row type is.
    return [a](int i, int j) -> auto& { return a[i + 1][j + 1]; };
}

}  // namespace

void mtxLUDCMP(double* const* a, int n, int* pivot, double* parity) {
    *parity = 1.0;
    if (n < 1) return;
    const auto at = one_based(a);
    ScratchArray<double> scale(n);
    for (int i = 0; i < n; ++i) {
        const double big = crout_row_magnitude(at, n, i);
        if (big == 0.0) {
            std::printf("\nSingular matrix in routine mtxLUDCMP");
            // With no return value to report failure, the routine goes on, giving the zero row an
            // infinite scale.
            scale[i] = std::numeric_limits<double>::infinity();
        } else {
            scale[i] = 1.0 / big;
        }
    }
    // Entry 0 of pivot is skipped here and in mtxLUBKSB; the two shifts must agree.
    crout_eliminate(at, n, pivot + 1, parity, scale.get(), 1e-20);
}

void mtxLUBKSB(const double* const* a, int n, const int* pivot, double* b) {
    if (n < 1) return;
    crout_substitute(one_based(a), n, pivot + 1, b + 1);
}

void mtxInverseRowPtr(const double* a, int n, double* out) {
    if (n < 1) return;
    // For n = 3 the stride is 4, so element [1][1] lies at offset 5 of 16.
    const std::ptrdiff_t stride = std::ptrdiff_t(n) + 1;
    ScratchArray<double> work(stride * stride);
    ScratchArray<double> result(stride * stride);
    ScratchArray<double*> workRows(stride);
    ScratchArray<double*> resultRows(stride);
    ScratchArray<double> column(stride);
    ScratchArray<int> pivot(stride);
    for (std::ptrdiff_t i = 0; i <= n; ++i) {
        workRows[i] = work.get() + i * stride;
        resultRows[i] = result.get() + i * stride;
    }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) workRows[i][j] = a[std::ptrdiff_t(i - 1) * n + (j - 1)];
    double parity = 1.0;
    mtxLUDCMP(workRows.get(), n, pivot.get(), &parity);
    for (int j = 1; j <= n; ++j) {
        // The solve overwrites column with its solution, so it is cleared for each j.
        for (int i = 1; i <= n; ++i) column[i] = 0.0;
        column[j] = 1.0;
        mtxLUBKSB(workRows.get(), n, pivot.get(), column.get());
        for (int i = 1; i <= n; ++i) resultRows[i][j] = column[i];
    }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) out[std::ptrdiff_t(i - 1) * n + (j - 1)] = resultRows[i][j];
}
