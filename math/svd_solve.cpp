/*
 * Works on caller-supplied row-major arrays: one function rates how close a matrix is to singular,
 * another solves a x = b. Both decompose with mtxSVD first, and the solver then passes its factors
 * to mtxSVBKSB. There tmp serves twice, as scratch for mtxSVD and afterwards for n projections.
 */
#include <cstddef>

#include "numerics.h"

// Returns smallest / largest, so 1 is best and 0 is singular: values 4 and 1 give 0.25. vmin
// receives the column of v belonging to the smallest value.
double mtxConditionNumber(const double* a, int m, int n, double* vmin, double* u, double* w,
                          double* v, double* rv1) {
    if (n < 1) return 1.0;
    mtxSVD(a, m, n, u, w, v, rv1);
    double largest = w[0];
    double smallest = w[0];
    int smallestIndex = 0;
    for (int i = 1; i < n; ++i) {
        if (w[i] > largest) largest = w[i];
        if (w[i] < smallest) {
            smallest = w[i];
            smallestIndex = i;
        }
    }
    mtxGetColumn(v, smallestIndex, n, n, vmin);
    return n >= 2 ? smallest / largest : 1.0;
}

void mtxSolveSVD(const double* a, int m, int n, double* x, const double* b, double* u, double* w,
                 double* v, double* tmp) {
    if (n < 1) return;
    mtxSVD(a, m, n, u, w, v, tmp);
    double largest = w[0];
    for (int j = 1; j < n; ++j)
        if (w[j] > largest) largest = w[j];
    const double threshold = 1e-6 * largest;
    for (int j = 0; j < n; ++j)
        if (w[j] < threshold) w[j] = 0.0;
    mtxSVBKSB(u, w, v, m, n, b, x, tmp);
}

void mtxSVBKSB(const double* u, const double* w, const double* v, int m, int n, const double* b,
               double* x, double* tmp) {
    for (int j = 0; j < n; ++j) {
        double projection = 0.0;
        // Values zeroed by mtxSolveSVD fail this test, so they contribute 0 instead of dividing by
        // zero.
        if (w[j] >= 1e-20) {
            for (int i = 0; i < m; ++i) projection += u[std::ptrdiff_t(i) * n + j] * b[i];
            projection /= w[j];
        }
        tmp[j] = projection;
    }
    mtxMulVec(v, tmp, n, n, x);
}
