#pragma once

#include <cmath>
#include <utility>

// Crout's LU method with implicit partial pivoting, shared by the row-major
// routines (LUdmcp, LUbksb) and the 1-based row-pointer routines (mtxLUDCMP,
// mtxLUBKSB). `at(i, j)` returns a reference to logical element (i, j) with
// 0-based i, j < n; pivot, scale and b are addressed 0-based (the row-pointer
// routines pass them shifted by one).

// Elimination over columns after the row scales are set: pivot[j] receives the
// 1-based row exchanged with row j. The row with the largest scaled value wins,
// the later row on ties; a column with no comparable value (NaN) keeps row j.
// An exactly zero pivot is replaced by tinyPivot.
template <typename At>
void crout_eliminate(At at, int n, int* pivot, double* parity, double* scale, double tinyPivot) {
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = at(i, j);
            for (int k = 0; k < i; ++k) sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
        }
        double best = 0.0;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double sum = at(i, j);
            for (int k = 0; k < j; ++k) sum -= at(i, k) * at(k, j);
            at(i, j) = sum;
            const double scaled = scale[i] * std::fabs(sum);
            if (scaled >= best) {
                best = scaled;
                imax = i;
            }
        }
        if (imax != j) {
            for (int k = 0; k < n; ++k) std::swap(at(imax, k), at(j, k));
            *parity = -*parity;
            scale[imax] = scale[j];
        }
        pivot[j] = imax + 1;
        if (at(j, j) == 0.0) at(j, j) = tinyPivot;
        if (j < n - 1) {
            const double inverse = 1.0 / at(j, j);
            for (int i = j + 1; i < n; ++i) at(i, j) *= inverse;
        }
    }
}

// Forward and back substitution of a crout_eliminate result; b is replaced by
// the solution of A x = b.
template <typename At>
void crout_substitute(At at, int n, const int* pivot, double* b) {
    int first = -1;
    for (int i = 0; i < n; ++i) {
        const int p = pivot[i] - 1;
        double sum = b[p];
        b[p] = b[i];
        if (first >= 0) {
            for (int j = first; j < i; ++j) sum -= at(i, j) * b[j];
        } else if (sum != 0.0) {
            first = i;
        }
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= at(i, j) * b[j];
        b[i] = sum / at(i, i);
    }
}

// Largest absolute element of logical row i (0.0 when none is comparable).
template <typename At>
double crout_row_magnitude(At at, int n, int i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j) {
        const double magnitude = std::fabs(at(i, j));
        if (magnitude > big) big = magnitude;
    }
    return big;
}
