/*
 * Reduces a copy of the input column by column, each step building a reflection from the current
 * column and applying it to the columns on its right.
 */
#include "QRFactors.h"

#include <cmath>

#include "require_block.h"

QRFactors qrDecompose(const Matrix<double>& A) {
    const int m = A.rows;
    const int n = A.cols;
    require_block(A, "qrDecompose: matrix without block");
    QRFactors f;
    f.m = m;
    f.n = n;
    if (A.isValid()) f.qr = A;
    if (!f.rDiag.resize(1, n) || (A.isValid() && !f.qr.isValid()))
        throw "qrDecompose: out of memory";
    Matrix<double>& qr = f.qr;
    for (int k = 0; k < n; ++k) {
        f.rDiag.at(0, k) = -0.0;
        if (k >= m) continue;
        double nrm = 0.0;
        for (int i = k; i < m; ++i) nrm = std::hypot(nrm, qr.at(i, k));
        if (nrm == 0.0) continue;
        // Matching the diagonal's sign puts the scaled diagonal between 0 and 1, so adding 1
        // cannot cancel and the later division by it is never by zero. Column (3, 4) gives the
        // vector (1.6, 0.8) and diagonal -5.
        if (qr.at(k, k) < 0.0) nrm = -nrm;
        const double r = 1.0 / nrm;
        for (int i = k; i < m; ++i) qr.at(i, k) *= r;
        qr.at(k, k) += 1.0;
        for (int j = k + 1; j < n; ++j) {
            double s = 0.0;
            for (int i = k; i < m; ++i) s += qr.at(i, k) * qr.at(i, j);
            s = -s / qr.at(k, k);
            for (int i = k; i < m; ++i) qr.at(i, j) += s * qr.at(i, k);
        }
        f.rDiag.at(0, k) = -nrm;
    }
    return f;
}
