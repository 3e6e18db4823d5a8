#pragma once

#include "Matrix.h"

// Householder QR factorisation of an m x n Matrix<double>, as one record.
// qr holds, on and below the diagonal, the Householder vector of step k in
// column k (rows k to m - 1) and, above the diagonal, the strictly upper part
// of R; rDiag (1 x n) holds the diagonal of R. A column without a reflection
// (a zero column, or k >= m) has -0.0 on the diagonal. Q is the product of
// the reflections I - v v^T / v[k]. The record owns both matrices.
struct QRFactors {
    Matrix<double> qr;
    int m = 0;
    int n = 0;
    Matrix<double> rDiag;
};

// Factorises A (unchanged). Any shape; a matrix with elements but no block is
// refused with a thrown text.
QRFactors qrDecompose(const Matrix<double>& A);
