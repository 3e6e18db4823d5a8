/*
 * Measures how well two views agree with one epipolar matrix by fitting, ranking and fitting
 * again. The lens form corrects both lists into homogeneous columns and hands them to the robust
 * form, which sorts the pairs by clamped distance, refits on the best of them and averages their
 * distances under a tighter clamp. F is overwritten by each fit, so the caller receives the second
 * one.
 */
#include "epipolar_error.h"

#include <algorithm>
#include <cmath>

#include "check_argument.h"
#include "epipolar_estimation.h"
#include "matrix_algebra.h"

namespace {

constexpr double kFirstClamp = 9.5;
constexpr double kSecondClamp = 3.5;
constexpr int kKeptPercent = 95;

struct RankedPair {
    float residual;
    int index;
};

// The squared distance of x2 (column i of X2) from the line l (column i of
// L) with |x2 . l| clamped; false when the line has no direction.
bool clampedResidual(const Matrix<double>& X2, const Matrix<double>& L, int i, double clamp,
                     float& residual) {
    const float d = static_cast<float>(L.at(0, i) * L.at(0, i) + L.at(1, i) * L.at(1, i));
    // Written as a negation so that a NaN is rejected along with zero.
    if (!(d > 0)) return false;
    const float e = static_cast<float>(X2.at(0, i) * L.at(0, i) + X2.at(1, i) * L.at(1, i) +
                                       X2.at(2, i) * L.at(2, i));
    // A NaN e fails the comparison and takes the clamped value, which keeps NaN out of the
    // residuals and the sort's ordering valid.
    const float q = std::fabs(e) <= clamp ? e * e : static_cast<float>(clamp * clamp);
    residual = static_cast<float>(static_cast<double>(q) / d);
    return true;
}

Matrix<double> homogeneousColumns(const std::vector<Point3d>& points, const double k[3],
                                  const LensCorrection& correct) {
    Matrix<double> X(3, static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        const Point2f p =
            correct(k, Point2f{static_cast<float>(points[i].x), static_cast<float>(points[i].y)});
        X.at(0, i) = p.x;
        X.at(1, i) = p.y;
        X.at(2, i) = 1.0;
    }
    return X;
}

}  // namespace

double lensEpipolarError(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                         Matrix<double>& F, const double k[3], const LensCorrection& correct) {
    checkArgument(a.size() == b.size(), "lensEpipolarError: lists differ in length");
    const Matrix<double> X1 = homogeneousColumns(a, k, correct);
    const Matrix<double> X2 = homogeneousColumns(b, k, correct);
    return std::sqrt(static_cast<double>(robustEpipolarError(X1, X2, F)));
}

float robustEpipolarError(Matrix<double> X1, Matrix<double> X2, Matrix<double>& F) {
    checkArgument(X1.rows == 3 && X2.rows == 3 && X1.cols == X2.cols,
                  "robustEpipolarError: point sets are not both 3 x N");
    estimateEpipolarMatrix(X1, X2, F);
    const Matrix<double> L = multiply(F, X1);
    std::vector<RankedPair> ranking;
    for (int i = 0; i < X1.cols; ++i) {
        float r;
        if (clampedResidual(X2, L, i, kFirstClamp, r)) ranking.push_back({r, i});
    }
    // Ties fall back to the index because std::sort leaves equal elements in no set order, and the
    // cut below could then keep different pairs.
    std::sort(ranking.begin(), ranking.end(), [](const RankedPair& p, const RankedPair& q) {
        return p.residual < q.residual || (p.residual == q.residual && p.index < q.index);
    });
    // The division rounds down: 100 ranked pairs keep 95, 20 keep 19 and 10 keep 9. A single
    // ranked pair keeps none.
    const int K = static_cast<int>(kKeptPercent * ranking.size() / 100);
    Matrix<double> X1k(3, K), X2k(3, K);
    for (int j = 0; j < K; ++j) {
        const int i = ranking[j].index;
        for (int r = 0; r < 2; ++r) {
            X1k.at(r, j) = X1.at(r, i);
            X2k.at(r, j) = X2.at(r, i);
        }
        X1k.at(2, j) = 1.0;
        X2k.at(2, j) = 1.0;
    }
    estimateEpipolarMatrix(X1k, X2k, F);
    const Matrix<double> Lk = multiply(F, X1k);
    double sum = 0;
    for (int j = 0; j < K; ++j) {
        float r;
        if (clampedResidual(X2k, Lk, j, kSecondClamp, r)) sum += r;
    }
    // The divisor is K, not the number of terms added, so a kept pair whose line has no direction
    // under the second F counts as a distance of zero.
    return static_cast<float>(sum / static_cast<double>(K));
}
