/*
 * Fits the epipolar matrix linearly, each point pair giving one homogeneous equation in the nine
 * elements of F. The estimate normalises copies of both sets, sums the 9 x 9 normal matrix of
 * these equations, takes its null vector as the matrix for the normalised points and folds the two
 * normalising transforms back in. The design matrix can also be formed on its own, but the
 * estimate accumulates its products directly.
 */
#include "epipolar_estimation.h"

#include <cmath>
#include <vector>

#include "check_argument.h"
#include "matrix_algebra.h"
#include "svd_solvers.h"

namespace {

void checkPointSet(const Matrix<double>& m, const char* message) {
    // A set with no columns passes whatever isValid says, which is why the normalisation tests for
    // validity before it takes row pointers.
    checkArgument(m.rows == 3 && (m.isValid() || m.cols == 0), message);
}

}  // namespace

void normalizePoints2D(Matrix<double>& points, Matrix<double>& T) {
    checkPointSet(points, "normalizePoints2D: point set is not 3 x N");
    const int N = points.cols;
    double* x = points.isValid() ? points[0] : nullptr;
    double* y = points.isValid() ? points[1] : nullptr;
    const double* w = points.isValid() ? points[2] : nullptr;
    double mx = 0, my = 0;
    for (int i = 0; i < N; ++i) {
        x[i] /= w[i];
        y[i] /= w[i];
        mx += x[i];
        my += y[i];
    }
    if (N > 0) {
        mx /= N;
        my /= N;
    }
    double spread = 0;
    for (int i = 0; i < N; ++i) {
        x[i] -= mx;
        y[i] -= my;
        spread += std::sqrt(x[i] * x[i] + y[i] * y[i]);
    }
    const double m = N > 0 ? spread / N : 0.0;
    const double s = m > 0 ? 1.4142135623730951 / m : 1.0;
    for (int i = 0; i < N; ++i) {
        x[i] *= s;
        y[i] *= s;
    }
    T.resize(3, 3);
    T.at(0, 0) = s;
    // The shift is scaled as well because points are centred before scaling: x' = s (x - mx). With
    // mx = 10 and a mean distance of 2, s is about 0.707 and this element about -7.07.
    T.at(0, 2) = -s * mx;
    T.at(1, 1) = s;
    T.at(1, 2) = -s * my;
    T.at(2, 2) = 1;
}

void epipolarDesignMatrix(const Matrix<double>& A, const Matrix<double>& B, Matrix<double>& D) {
    checkArgument(A.rows == B.rows && A.cols == B.cols && (A.isValid() || A.getSize() == 0) &&
                      (B.isValid() || B.getSize() == 0),
                  "epipolarDesignMatrix: point sets differ in shape");
    const int d = A.rows, N = A.cols;
    D.resize(d * d, N);
    for (int k = 0; k < d * d; ++k)
        for (int i = 0; i < N; ++i) D.at(k, i) = B.at(k / d, i) * A.at(k % d, i);
}

int estimateEpipolarMatrix(const Matrix<double>& x1, const Matrix<double>& x2, Matrix<double>& F) {
    checkPointSet(x1, "estimateEpipolarMatrix: point set is not 3 x N");
    checkPointSet(x2, "estimateEpipolarMatrix: point set is not 3 x N");
    checkArgument(x1.cols == x2.cols, "estimateEpipolarMatrix: point sets differ in size");
    Matrix<double> n1(x1), n2(x2), T1, T2;
    normalizePoints2D(n1, T1);
    normalizePoints2D(n2, T2);

    // S = D D^T summed column by column, D being the design matrix of the
    // normalised sets (the same sums as forming D and multiplying); the upper
    // triangle is summed and mirrored, as d[r] d[c] = d[c] d[r] exactly.
    double upper[9][9] = {};
    for (int i = 0; i < x1.cols; ++i) {
        double d[9];
        // k / 3 picks the second view's coordinate and k % 3 the first view's, so d[k] is the
        // factor of element k of F read row by row; k = 5 pairs y of the second point with w of
        // the first.
        for (int k = 0; k < 9; ++k) d[k] = n2.at(k / 3, i) * n1.at(k % 3, i);
        for (int r = 0; r < 9; ++r)
            for (int c = r; c < 9; ++c) upper[r][c] += d[r] * d[c];
    }
    Matrix<double> S(9, 9);
    for (int r = 0; r < 9; ++r)
        for (int c = r; c < 9; ++c) S.at(r, c) = S.at(c, r) = upper[r][c];
    std::vector<double> f(9, 0.0);
    solveHomogeneous(S, f);
    Matrix<double> Fn(3, 3, f.data());
    Matrix<double> T2t(T2);
    T2t.transpose();
    // The null vector satisfies n2^T Fn n1 = 0 with n1 = T1 x1 and n2 = T2 x2, so the matrix for
    // the incoming points is T2^T Fn T1.
    F = multiply(T2t, multiply(Fn, T1));
    double norm = 0;
    for (int k = 0; k < 9; ++k) norm += F.data[k] * F.data[k];
    // Any multiple of F satisfies the same equations, so the scale is fixed here; the sign stays
    // as the null vector had it.
    F *= 1 / std::sqrt(norm);
    return 0;
}
