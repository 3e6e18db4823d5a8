/*
 * Estimates the matrix by linear least squares and reads epipoles from a finished one.
 * estimateFundamental normalises copies of both lists, stacks one nine-entry constraint per pair,
 * solves for the null vector of the 9 x 9 product and then undoes the two normalisations. The
 * functions share no state and hand their results on through output parameters.
 */
#include "fundamental_matrix.h"

#include <cmath>
#include <string>

#include "err.h"
#include "matrix_algebra.h"
#include "svd_solvers.h"

namespace {

Matrix<double> transposed(const Matrix<double>& m) {
    Matrix<double> t(m.cols, m.rows);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) t.at(c, r) = m.at(r, c);
    return t;
}

}  // namespace

void requireSecondListCovers(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2, const char* routine) {
    // A longer p2 passes: the design matrix reads only its first p1.size() points.
    if (p2.size() >= p1.size()) return;
    err("%s", (std::string(routine) + ": the second list holds " + std::to_string(p2.size()) +
               " points, fewer than the " + std::to_string(p1.size()) + " of the first")
                  .c_str());
}

void hartleyNormalize(std::vector<Point2f>& points, Matrix<double>& T) {
    const double n = static_cast<double>(points.size());
    double sumX = 0.0, sumY = 0.0;
    for (const Point2f& p : points) {
        sumX += p.x;
        sumY += p.y;
    }
    const double mx = sumX / n, my = sumY / n;
    double sumLength = 0.0;
    for (Point2f& p : points) {
        p.x = static_cast<float>(p.x - mx);
        p.y = static_cast<float>(p.y - my);
        const float squared = p.x * p.x + p.y * p.y;
        sumLength += static_cast<float>(std::sqrt(static_cast<double>(squared)));
    }
    // For (0, 0) and (2, 0) the centroid is (1, 0) and the mean length 1, so s = 1.414, T02 =
    // -1.414 and the points become (-1.414, 0) and (1.414, 0).
    const double s = 1.4142135623730951 / (sumLength / n);
    const float sf = static_cast<float>(s);
    for (Point2f& p : points) {
        p.x *= sf;
        p.y *= sf;
    }
    T.resize(3, 3);
    T.at(0, 0) = s;
    T.at(0, 2) = -s * mx;
    T.at(1, 1) = s;
    T.at(1, 2) = -s * my;
    T.at(2, 2) = 1.0;
}

void fundamentalDesignMatrix(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2, Matrix<double>& A) {
    requireSecondListCovers(p1, p2, "fundamentalDesignMatrix");
    const int n = static_cast<int>(p1.size());
    A.resize(9, n);
    for (int i = 0; i < n; ++i) {
        const float x1 = p1[i].x, y1 = p1[i].y, x2 = p2[i].x, y2 = p2[i].y;
        const float column[9] = {x2 * x1, x2 * y1, x2, y2 * x1, y2 * y1, y2, x1, y1, 1.0f};
        for (int r = 0; r < 9; ++r) A.at(r, i) = column[r];
    }
}

int estimateFundamental(const std::vector<Point2f>& p1, const std::vector<Point2f>& p2, Matrix<double>& F) {
    requireSecondListCovers(p1, p2, "estimateFundamental");
    std::vector<Point2f> q1 = p1, q2 = p2;
    Matrix<double> T1, T2;
    hartleyNormalize(q1, T1);
    hartleyNormalize(q2, T2);
    Matrix<double> A;
    fundamentalDesignMatrix(q1, q2, A);
    // D = A^T holds one row per pair; D^T D = A A^T.
    Matrix<double> M = multiply(A, transposed(A));
    std::vector<double> f;
    solveHomogeneous(M, f);
    Matrix<double> unscaled(3, 3, f.data());
    // With q1 = T1 p1 and q2 = T2 p2, q2^T F^ q1 = 0 becomes p2^T (T2^T F^ T1) p1 = 0, hence the
    // transpose on the left only.
    Matrix<double> result = multiply(transposed(T2), multiply(unscaled, T1));
    double squares = 0.0;
    for (int i = 0; i < 9; ++i) squares += result.data[i] * result.data[i];
    result *= 1.0 / std::sqrt(squares);
    F = result;
    return 0;
}

void computeEpipoles(const Matrix<float>& F, Point2f& e0, Point2f& e1) {
    if (!F.data || F.rows != 3 || F.cols != 3) throw "computeEpipoles: F must be 3 x 3";
    const float* f = F.data;
    const float d = f[0] * f[4] - f[3] * f[1];
    const float r = static_cast<float>(1.0 / d);
    // Cramer's rule: e0 solves f0 x + f1 y = -f2 and f3 x + f4 y = -f5, e1 solves f0 x + f3 y =
    // -f6 and f1 x + f4 y = -f7. The third equation of each set is not used, so it holds only as
    // far as F is singular.
    e0 = Point2f{(f[1] * f[5] - f[4] * f[2]) * r, (f[3] * f[2] - f[5] * f[0]) * r};
    e1 = Point2f{(f[7] * f[3] - f[6] * f[4]) * r, (f[6] * f[1] - f[7] * f[0]) * r};
}
