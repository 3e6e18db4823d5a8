/*
 * Fits a 4 x 4 camera matrix to pairs of space points and image positions, and takes such a matrix
 * apart again. The pixel estimate scales the image positions, lets the DLT sum a 12 x 12 normal
 * matrix and solve for its null vector, then undoes the scale. The decomposition inverts the left
 * 3 x 3 block and passes it to the QR step, whose factors become the rotation and the calibration.
 * Unsuitable sizes are thrown as plain texts.
 */
#include "camera_matrix.h"

#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "QRFactors.h"
#include "invariant.h"
#include "matrix_algebra.h"
#include "pose_matrices.h"
#include "reconData.h"
#include "recon_context.h"
#include "recon_trace.h"
#include "svd_solvers.h"
#include "transform_compose.h"

namespace {

// S += a^T a for one row a of 12: each entry sums its products in row order
// from 0, as A^T A by the matrix product does, so the bits are the same;
// the lower triangle mirrors the upper (the products commute exactly).
void addNormalRow(const double a[12], double S[12][12]) {
    for (int i = 0; i < 12; ++i)
        for (int j = i; j < 12; ++j) S[i][j] += a[i] * a[j];
}

}  // namespace

Matrix<double> estimateProjectionDLT(const Matrix<double>& points, const Matrix<double>& image) {
    const int N = points.cols;
    if (!points.isValid() || points.rows < 3 || !image.isValid() || image.rows < 2 ||
        image.cols < N)
        throw "estimateProjectionDLT: points must be 3 x N and image positions 2 x N";
    double sums[12][12] = {};
    for (int i = 0; i < N; ++i) {
        const double X = points.at(0, i), Y = points.at(1, i), Z = points.at(2, i);
        const double u = image.at(0, i), v = image.at(1, i);
        // From u = (row 0 . X) / (row 2 . X), multiplied out to row 0 . X - u (row 2 . X) = 0, so
        // the 12 unknowns are rows 0 to 2 of P laid end to end. For X = (1, 2, 3) and u = 0.5 the
        // row is (1, 2, 3, 1, 0, 0, 0, 0, -0.5, -1, -1.5, -0.5).
        const double even[12] = {X, Y, Z, 1, 0, 0, 0, 0, -u * X, -u * Y, -u * Z, -u};
        const double odd[12] = {0, 0, 0, 0, X, Y, Z, 1, -v * X, -v * Y, -v * Z, -v};
        addNormalRow(even, sums);
        addNormalRow(odd, sums);
    }
    Matrix<double> S(12, 12);
    for (int i = 0; i < 12; ++i)
        for (int j = i; j < 12; ++j) S.at(i, j) = S.at(j, i) = sums[i][j];
    std::vector<double> p(12, 0.0);
    try {
        solveHomogeneous(S, p);
    } catch (const char* text) {
        traceValue(text, " mess");
        // The solve may have written part of p before it threw; refilling discards that.
        p.assign(12, 0.0);
    }
    Matrix<double> P(4, 4);
    for (int k = 0; k < 12; ++k) P.data[k] = p[k];
    P.at(3, 3) = 1.0;
    return P;
}

Matrix<double> estimateCameraMatrix(const std::vector<Point3d>& points,
                                    const std::vector<Point2f>& image) {
    if (image.size() < points.size())
        throw "estimateCameraMatrix: fewer image positions than points";
    INVARIANT(pointRef != nullptr);
    const int N = static_cast<int>(points.size());
    const double s = 2.0 / pointRef->H;
    Matrix<double> X(3, N), x(2, N);
    for (int i = 0; i < N; ++i) {
        X.at(0, i) = points[i].x;
        X.at(1, i) = points[i].y;
        X.at(2, i) = points[i].z;
        x.at(0, i) = image[i].x * s;
        x.at(1, i) = image[i].y * s;
    }
    Matrix<double> T = identityMatrix(4);
    // With H = 1000, s is 0.002 and y = 750 entered the fit as 1.5; the factor 1 / s = 500 on row
    // 1 brings it back to 750.
    T.at(0, 0) = 1 / s;
    T.at(1, 1) = 1 / s;
    return multiply(T, estimateProjectionDLT(X, x));
}

void qrPositiveDiagonal(const Matrix<double>& A, Matrix<double>& Q, Matrix<double>& R) {
    const int m = A.rows, n = A.cols;
    if (!A.isValid() || m < n)
        throw "qrPositiveDiagonal: A must have at least as many rows as columns";
    const QRFactors f = qrDecompose(A);
    const Matrix<double>& QR = f.qr;
    Matrix<double> q(m, n);
    // The reflections are applied from the last to the first, each column k starting as a unit
    // vector, so Q forms in place without a full m x m matrix.
    for (int k = n - 1; k >= 0; --k) {
        for (int i = 0; i < m; ++i) q.at(i, k) = 0.0;
        q.at(k, k) = 1.0;
        for (int j = k; j < n; ++j) {
            // A zero pivot means that there is no reflection to apply, and skipping it avoids the
            // division below.
            if (QR.at(k, k) == 0.0) continue;
            double s = 0.0;
            for (int i = k; i < m; ++i) s += QR.at(i, k) * q.at(i, j);
            s = -s / QR.at(k, k);
            for (int i = k; i < m; ++i) q.at(i, j) += s * QR.at(i, k);
        }
    }
    Matrix<double> r(n, n);
    // The diagonal of f.qr belongs to the Householder vectors, so R's own diagonal comes from
    // rDiag.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) r.at(i, j) = i == j ? f.rDiag.data[i] : QR.at(i, j);
    // D D = I, so (q D)(D r) is still A. A diagonal (-2, 3) gives D = diag(-1, 1) and R the
    // diagonal (2, 3).
    Matrix<double> D = identityMatrix(n);
    for (int i = 0; i < n; ++i)
        if (r.at(i, i) < 0) D.at(i, i) = -1.0;
    Q = multiply(q, D);
    R = multiply(D, r);
    const double d = determinant(Q);
    if (std::fabs(d - 1) > 1e-8) {
        traceValue(d, " m_det(q)");
        printMatrix("q", Q);
        printMatrix("r", R);
        printMatrix("rc", A);
    }
}

void decomposeCameraMatrix(const Matrix<double>& P, Matrix<double>& rotation, Matrix<double>& K,
                           double centre[3]) {
    if (!P.isValid() || P.rows != 4 || P.cols != 4) throw "decomposeCameraMatrix: P must be 4 x 4";
    Matrix<double> M = poseRotation(P);
    const Matrix<double> Pinv = inverse(P);
    // The inverse of the block K R is R^T K^-1, an orthogonal factor times an upper triangular
    // one, which is the order that QR delivers.
    const Matrix<double> Minv = inverse(M);
    if (Minv.isValid()) M = Minv;
    Matrix<double> Q, R;
    qrPositiveDiagonal(M, Q, R);
    rotation = Q;
    rotation.transpose();
    const Matrix<double> Rinv = inverse(R);
    if (Rinv.isValid()) K = Rinv;
    centre[0] = Pinv.at(0, 3);
    centre[1] = Pinv.at(1, 3);
    centre[2] = Pinv.at(2, 3);
    // A common positive factor in P's block ends up in K, because the rotation has unit rows;
    // dividing by K[2][2] removes it.
    K *= 1 / K.at(2, 2);
}
