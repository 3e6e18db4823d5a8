/*
 * Builds the pseudo-inverse through the n x n matrix A^T A; the least-squares solver multiplies
 * that pseudo-inverse by b, so both share one path and one treatment of empty sizes.
 */
#include <algorithm>
#include <cstddef>

#include "numerics.h"
#include "scratch_array.h"

void mtxPseudoInverse(const double* A, int m, int n, double* P) {
    if (n < 1) return;
    const int rows = std::max(m, 0);
    const std::ptrdiff_t square = std::ptrdiff_t(n) * n;
    ScratchArray<double> transposed(std::ptrdiff_t(n) * rows);
    ScratchArray<double> normal(square);
    ScratchArray<double> inverse(square);
    mtxTranspose(A, rows, n, transposed.get());
    // mtxMulTrans multiplies by the transpose of its second operand, so passing A^T twice yields
    // A^T A.
    mtxMulTrans(transposed.get(), transposed.get(), n, rows, n, normal.get());
    mtxInverse(normal.get(), n, inverse.get());
    mtxMul(inverse.get(), transposed.get(), n, n, rows, P);
}

void mtxLeastSquares(const double* A, int m, int n, const double* b, double* x) {
    if (n < 1) return;
    const int rows = std::max(m, 0);
    ScratchArray<double> pseudoInverse(std::ptrdiff_t(n) * rows);
    mtxPseudoInverse(A, rows, n, pseudoInverse.get());
    mtxMulVec(pseudoInverse.get(), b, n, rows, x);
}
