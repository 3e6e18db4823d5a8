/*
 * Dense linear algebra on caller-owned arrays of doubles, with matrices stored row by row so that
 * element (i, j) of an m by n matrix sits at i * n + j. Nothing is allocated and no size or
 * pointer is checked. Elementwise matrix and vector calls share the flat loops below, which read
 * an index before writing it, so the output may be the input array itself. Products and the
 * transpose write results while inputs are still being read, so their output must not overlap an
 * input.
 */
#include <cmath>
#include <cstddef>

#include "numerics.h"

namespace {

// Widening m before multiplying keeps 50000 * 50000 from overflowing int. The test on both sizes
// matters because two negative ones would give a positive count: -2 and -3 would make 6.
std::ptrdiff_t element_count(int m, int n) {
    return (m < 1 || n < 1) ? 0 : std::ptrdiff_t(m) * n;
}

void add_elements(const double* x, const double* y, std::ptrdiff_t count, double* z) {
    for (std::ptrdiff_t i = 0; i < count; ++i) z[i] = x[i] + y[i];
}

void subtract_elements(const double* x, const double* y, std::ptrdiff_t count, double* z) {
    for (std::ptrdiff_t i = 0; i < count; ++i) z[i] = x[i] - y[i];
}

void scale_elements(const double* x, std::ptrdiff_t count, double s, double* y) {
    for (std::ptrdiff_t i = 0; i < count; ++i) y[i] = s * x[i];
}

void copy_elements(const double* x, std::ptrdiff_t count, double* y) {
    for (std::ptrdiff_t i = 0; i < count; ++i) y[i] = x[i];
}

}  // namespace

// Accumulates into M, so the caller sets its starting value, and repeated calls sum the outer
// products.
void mtxAddOuterProduct(double* M, const double* x, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) M[std::ptrdiff_t(i) * n + j] += x[i] * x[j];
}

void mtxMulVec(const double* A, const double* x, int m, int n, double* y) {
    for (int i = 0; i < m; ++i) {
        const double* ai = A + std::ptrdiff_t(i) * n;
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += ai[j] * x[j];
        y[i] = sum;
    }
}

// Takes x of length m and gives y of length n, walking down the columns of A without forming its
// transpose.
void mtxTransMulVec(const double* A, const double* x, int m, int n, double* y) {
    for (int j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int i = 0; i < m; ++i) sum += A[std::ptrdiff_t(i) * n + j] * x[i];
        y[j] = sum;
    }
}

void mtxMul(const double* A, const double* B, int m, int n, int p, double* C) {
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < p; ++k) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j) sum += A[std::ptrdiff_t(i) * n + j] * B[std::ptrdiff_t(j) * p + k];
            C[std::ptrdiff_t(i) * p + k] = sum;
        }
}

// B is p by n here, so both factors are read along contiguous rows.
void mtxMulTrans(const double* A, const double* B, int m, int n, int p, double* C) {
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < p; ++k) {
            const double* ai = A + std::ptrdiff_t(i) * n;
            const double* bk = B + std::ptrdiff_t(k) * n;
            double sum = 0.0;
            for (int j = 0; j < n; ++j) sum += ai[j] * bk[j];
            C[std::ptrdiff_t(i) * p + k] = sum;
        }
}

// A is m by n and B is m by p, sharing their row count; C is n by p.
void mtxTransMul(const double* A, const double* B, int m, int n, int p, double* C) {
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < p; ++k) {
            double sum = 0.0;
            for (int i = 0; i < m; ++i) sum += A[std::ptrdiff_t(i) * n + j] * B[std::ptrdiff_t(i) * p + k];
            C[std::ptrdiff_t(j) * p + k] = sum;
        }
}

void mtxAdd(const double* A, const double* B, int m, int n, double* C) {
    add_elements(A, B, element_count(m, n), C);
}

void mtxSub(const double* A, const double* B, int m, int n, double* C) {
    subtract_elements(A, B, element_count(m, n), C);
}

void mtxScale(const double* A, double s, int m, int n, double* C) {
    scale_elements(A, element_count(m, n), s, C);
}

// T is n by m. In place, a 2 by 2 input would lose A[2] to the write of T[2] before it is read.
void mtxTranspose(const double* A, int m, int n, double* T) {
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) T[std::ptrdiff_t(j) * m + i] = A[std::ptrdiff_t(i) * n + j];
}

void mtxCopy(const double* A, int m, int n, double* B) {
    copy_elements(A, element_count(m, n), B);
}

void mtxGetColumn(const double* A, int c, int m, int n, double* out) {
    for (int i = 0; i < m; ++i) out[i] = A[std::ptrdiff_t(i) * n + c];
}

void vecAdd(const double* x, const double* y, int n, double* z) { add_elements(x, y, n, z); }

void vecSub(const double* x, const double* y, int n, double* z) { subtract_elements(x, y, n, z); }

void vecScale(const double* x, int n, double s, double* y) { scale_elements(x, n, s, y); }

void vecCopy(const double* x, int n, double* y) { copy_elements(x, n, y); }

double vecDot(const double* x, const double* y, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i] * y[i];
    return sum;
}

void vecNormalize(int n, double* x) {
    const double squared = vecDot(x, x, n);
    // Vectors of length 1e-5 or less stay unscaled, which also avoids dividing by zero. Otherwise
    // (3, 4) has squared length 25 and becomes (0.6, 0.8).
    if (squared <= 1e-10) return;
    vecScale(x, n, 1.0 / std::sqrt(squared), x);
}
