/*
 * Factors a matrix in place into U, w and V through mtxSVD, and uses that to replace a matrix by
 * its orthogonal part, with or without a scale. Both orthogonalising functions decompose a copy,
 * drop w and multiply U by the transposed V. Their argument therefore keeps its old elements until
 * the last assignment.
 */
#include "svd_decompose.h"

#include <algorithm>
#include <cmath>

#include "matrix_algebra.h"
#include "numerics.h"
#include "require_block.h"
#include "transform_compose.h"

void svdDecompose(Matrix<double>& A, std::vector<double>& w, Matrix<double>& V) {
    const int m = A.rows;
    const int n = A.cols;
    require_block(A, "svdDecompose: matrix without block");
    w.assign(static_cast<size_t>(std::max(n, 0)), 0.0);
    if (!V.resize(n, n)) throw "svdDecompose: out of memory";
    if (m <= 0 || n <= 0) {
        for (int i = 0; i < n; ++i) V.at(i, i) = 1.0;
        return;
    }
    // mtxSVD reads A.data while it writes T, so A is replaced only once the decomposition is
    // complete.
    Matrix<double> T(A);
    // One scratch value per row or column, whichever is more.
    std::vector<double> scratch(static_cast<size_t>(std::max(m, n)));
    if (!T.isValid()) throw "svdDecompose: out of memory";
    mtxSVD(A.data, m, n, T.data, w.data(), V.data, scratch.data());
    A = T;
}

void orthogonalize(Matrix<double>& A) {
    require_block(A, "orthogonalize: matrix without block");
    if (A.rows <= 0 || A.cols <= 0) return;
    Matrix<double> U(A);
    std::vector<double> w;
    Matrix<double> V;
    svdDecompose(U, w, V);
    Matrix<double> Vt(V);
    if (!Vt.transpose()) throw "orthogonalize: out of memory";
    const Matrix<double> P = multiply(U, Vt);
    if (P.isValid()) A = P;
}

void orthogonalizeScaled(Matrix<double>& A) {
    if (A.rows < 4 || A.cols < 4) throw "orthogonalizeScaled: needs a matrix of at least 4 x 4";
    require_block(A, "orthogonalizeScaled: matrix without block");
    const double d = determinant(A);
    Matrix<double> U(A);
    std::vector<double> w;
    Matrix<double> V;
    svdDecompose(U, w, V);
    // U V^T has determinant 1 or -1, so the scale must come from A itself. A 4 x 4 transform
    // scaled uniformly by 2 has determinant 8, and its cube root gives s = 2.
    const double s = std::pow(d, 1.0 / static_cast<double>(A.rows - 1));
    Matrix<double> S = identityMatrix(A.rows);
    S *= s;
    S.at(3, 3) = 1.0;
    Matrix<double> Vt(V);
    if (!Vt.transpose()) throw "orthogonalizeScaled: out of memory";
    const Matrix<double> P = multiply(S, multiply(U, Vt));
    if (P.isValid()) A = P;
}
