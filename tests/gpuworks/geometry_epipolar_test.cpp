// Two-view epipolar estimation and the robust epipolar residual.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "epipolar_error.h"
#include "epipolar_estimation.h"
#include "geometry_test_support.h"
#include "matrix_algebra.h"
#include "camera_ring_scene.h"

namespace {

using geometry_test::expectMatrixNear;
using geometry_test::matrixOf;
using geometry_test::startsWith;
using geometry_test::thrownText;

// Pixel correspondences of n points seen by two cameras of the synthetic ring.
void twoViews(int n, std::vector<Point3d>& a, std::vector<Point3d>& b, unsigned seed = 9) {
    const std::vector<synthetic::Camera> cams = synthetic::cameraRing(8, 30.0);
    const std::vector<Point3d> points = synthetic::pointBall(n, 8.0, seed);
    const std::vector<Point2f> i1 = synthetic::project(cams[0], points, 0, 1);
    const std::vector<Point2f> i2 = synthetic::project(cams[1], points, 0, 1);
    a.clear();
    b.clear();
    for (int i = 0; i < n; ++i) {
        a.push_back(Point3d{i1[i].x, i1[i].y, 0});
        b.push_back(Point3d{i2[i].x, i2[i].y, 0});
    }
}

Matrix<double> homogeneous(const std::vector<Point3d>& p) {
    Matrix<double> X(3, static_cast<int>(p.size()));
    for (size_t i = 0; i < p.size(); ++i) {
        X.at(0, i) = p[i].x;
        X.at(1, i) = p[i].y;
        X.at(2, i) = 1;
    }
    return X;
}

// Distance in pixels of x2 from the epipolar line F x1 of pair i.
double lineDistance(const Matrix<double>& F, const Matrix<double>& X1, const Matrix<double>& X2,
                    int i) {
    double l[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) l[r] += F.at(r, c) * X1.at(c, i);
    return std::fabs(X2.at(0, i) * l[0] + X2.at(1, i) * l[1] + X2.at(2, i) * l[2]) /
           std::hypot(l[0], l[1]);
}

TEST(NormalizePoints2D, CentresAndScalesToRootTwo) {
    Matrix<double> X = matrixOf(3, 4, {0, 2, 0, 2, 0, 0, 2, 2, 1, 1, 1, 1});
    Matrix<double> T;
    normalizePoints2D(X, T);
    expectMatrixNear(T, matrixOf(3, 3, {1, 0, -1, 0, 1, -1, 0, 0, 1}), 1e-15);
    expectMatrixNear(X, matrixOf(3, 4, {-1, 1, -1, 1, -1, -1, 1, 1, 1, 1, 1, 1}), 1e-15);

    Matrix<double> W = matrixOf(3, 4, {0, 4, 0, 4, 0, 0, 4, 4, 2, 2, 2, 2});
    normalizePoints2D(W, T);
    expectMatrixNear(W, matrixOf(3, 4, {-1, 1, -1, 1, -1, -1, 1, 1, 2, 2, 2, 2}), 1e-15);
}

TEST(NormalizePoints2D, NoSpreadKeepsScaleOne) {
    Matrix<double> one = matrixOf(3, 2, {5, 5, 7, 7, 1, 1});
    Matrix<double> T;
    normalizePoints2D(one, T);
    expectMatrixNear(T, matrixOf(3, 3, {1, 0, -5, 0, 1, -7, 0, 0, 1}), 0);
    expectMatrixNear(one, matrixOf(3, 2, {0, 0, 0, 0, 1, 1}), 0);
    Matrix<double> none(3, 0);
    normalizePoints2D(none, T);
    expectMatrixNear(T, matrixOf(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), 0);
}

TEST(EpipolarDesignMatrix, ColumnsAreKroneckerProducts) {
    const Matrix<double> A = matrixOf(3, 1, {1, 2, 3}), B = matrixOf(3, 1, {4, 5, 6});
    Matrix<double> D;
    epipolarDesignMatrix(A, B, D);
    expectMatrixNear(D, matrixOf(9, 1, {4, 8, 12, 5, 10, 15, 6, 12, 18}), 0);
    EXPECT_TRUE(startsWith(thrownText([&] { epipolarDesignMatrix(A, Matrix<double>(3, 2), D); }),
                           "epipolarDesignMatrix:"));
}

TEST(EstimateEpipolarMatrix, ExactCorrespondences) {
    for (int n : {8, 30}) {
        SCOPED_TRACE(n);
        std::vector<Point3d> a, b;
        twoViews(n, a, b);
        const Matrix<double> X1 = homogeneous(a), X2 = homogeneous(b);
        Matrix<double> F, G;
        EXPECT_EQ(estimateEpipolarMatrix(X1, X2, F), 0);
        double norm = 0;
        for (int k = 0; k < 9; ++k) norm += F.data[k] * F.data[k];
        EXPECT_NEAR(norm, 1.0, 1e-12);
        for (int i = 0; i < n; ++i) EXPECT_LT(lineDistance(F, X1, X2, i), 1e-3);

        estimateEpipolarMatrix(X2, X1, G);  // the transpose, up to sign
        const double sign = (G.at(0, 1) * F.at(1, 0) >= 0) ? 1.0 : -1.0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(G.at(r, c), sign * F.at(c, r), 1e-6);
    }
    Matrix<double> F;
    EXPECT_TRUE(startsWith(
        thrownText([&] { estimateEpipolarMatrix(Matrix<double>(3, 9), Matrix<double>(3, 8), F); }),
        "estimateEpipolarMatrix:"));
    EXPECT_TRUE(startsWith(
        thrownText([&] { estimateEpipolarMatrix(Matrix<double>(2, 9), Matrix<double>(2, 9), F); }),
        "estimateEpipolarMatrix:"));
}

TEST(RobustEpipolarError, ExactViewsGiveZero) {
    std::vector<Point3d> a, b;
    twoViews(40, a, b);
    Matrix<double> F;
    EXPECT_NEAR(robustEpipolarError(homogeneous(a), homogeneous(b), F), 0.0, 1e-10);
}

TEST(RobustEpipolarError, TheWorstFivePercentAreDropped) {
    // Far outliers among n pairs: 95 % keeps 19 of 20 and 38 of 40 pairs, so
    // the outliers go and the rest fit exactly.
    struct Case {
        int pairs;
        std::vector<int> outliers;
    };
    const Case cases[] = {{20, {3}}, {40, {3, 17}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairs);
        std::vector<Point3d> a, b;
        twoViews(c.pairs, a, b);
        for (int i : c.outliers) {
            b[i].x += 60;
            b[i].y -= 45;
        }
        Matrix<double> F;
        EXPECT_LT(robustEpipolarError(homogeneous(a), homogeneous(b), F), 1e-6);
    }
    std::vector<Point3d> a, b;
    twoViews(1, a, b);
    Matrix<double> F;
    EXPECT_TRUE(std::isnan(robustEpipolarError(homogeneous(a), homogeneous(b), F)));
}

// The ranking and the mean of the robust error for a given first estimate
// F1, with the numerator x2 . l clamped by magnitude (or, as a contrast, only
// from above).
float errorFrom(const Matrix<double>& F1, const Matrix<double>& X1, const Matrix<double>& X2,
                bool magnitudeClamp) {
    const auto residual = [&](const Matrix<double>& F, const Matrix<double>& A,
                              const Matrix<double>& B, int i, double clamp, float& r) {
        double l[3] = {};
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) l[row] += F.at(row, c) * A.at(c, i);
        const float d = static_cast<float>(l[0] * l[0] + l[1] * l[1]);
        if (!(d > 0)) return false;
        const float e =
            static_cast<float>(B.at(0, i) * l[0] + B.at(1, i) * l[1] + B.at(2, i) * l[2]);
        const bool inside = magnitudeClamp ? std::fabs(e) <= clamp : e <= clamp;
        const float q = inside ? e * e : static_cast<float>(clamp * clamp);
        r = static_cast<float>(static_cast<double>(q) / d);
        return true;
    };
    std::vector<std::pair<float, int>> ranking;
    for (int i = 0; i < X1.cols; ++i) {
        float r;
        if (residual(F1, X1, X2, i, 9.5, r)) ranking.push_back({r, i});
    }
    std::sort(ranking.begin(), ranking.end());
    const int K = static_cast<int>(95 * ranking.size() / 100);
    Matrix<double> X1k(3, K), X2k(3, K), F;
    for (int j = 0; j < K; ++j)
        for (int row = 0; row < 3; ++row) {
            X1k.at(row, j) = row < 2 ? X1.at(row, ranking[j].second) : 1.0;
            X2k.at(row, j) = row < 2 ? X2.at(row, ranking[j].second) : 1.0;
        }
    estimateEpipolarMatrix(X1k, X2k, F);
    double sum = 0;
    for (int j = 0; j < K; ++j) {
        float r;
        if (residual(F, X1k, X2k, j, 3.5, r)) sum += r;
    }
    return static_cast<float>(sum / K);
}

TEST(RobustEpipolarError, DoesNotDependOnTheSignOfTheEstimate) {
    // Noisy pairs in normalised image coordinates (centred, one unit per
    // focal length). Six second-view points are given with a large w (the
    // same image points), which scales their numerators x2 . l past the first
    // clamp. The estimate does not depend on the signs of w; they are chosen
    // so that of the three pairs with the shortest line vectors (dropped by a
    // magnitude clamp) one, and of the other three two, have a negative
    // numerator: a clamp from above only would drop other pairs for F and
    // for -F.
    std::vector<Point3d> a, b;
    twoViews(60, a, b);
    const double s = synthetic::pixelScale();
    std::mt19937 engine(4);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (size_t i = 0; i < b.size(); ++i) {
        for (Point3d* p : {&a[i], &b[i]}) {
            p->x = (p->x - synthetic::kWidth / 2.0) * s;
            p->y = (p->y - synthetic::kHeight / 2.0) * s;
        }
        b[i].x += noise(engine);
        b[i].y += noise(engine);
    }
    const Matrix<double> X1 = homogeneous(a);
    Matrix<double> X2 = homogeneous(b);
    const int far[6] = {5, 10, 15, 20, 25, 30};
    for (int i : far)
        for (int r = 0; r < 3; ++r) X2.at(r, i) *= 2e4;
    Matrix<double> F1, negated, F;
    estimateEpipolarMatrix(X1, X2, F1);
    const Matrix<double> L = multiply(F1, X1);
    std::vector<std::pair<double, int>> byLength;
    for (int i : far) byLength.push_back({L.at(0, i) * L.at(0, i) + L.at(1, i) * L.at(1, i), i});
    std::sort(byLength.begin(), byLength.end());
    const bool negative[6] = {true, false, false, true, true, false};
    for (int k = 0; k < 6; ++k) {
        const int i = byLength[k].second;
        const double e =
            X2.at(0, i) * L.at(0, i) + X2.at(1, i) * L.at(1, i) + X2.at(2, i) * L.at(2, i);
        ASSERT_GT(std::fabs(e), 9.5);
        if ((e < 0) != negative[k])
            for (int r = 0; r < 3; ++r) X2.at(r, i) *= -1;
    }
    // The flips turn only the w entries of the design: check the pattern
    // against the estimate of the final sets.
    estimateEpipolarMatrix(X1, X2, F1);
    const Matrix<double> L1 = multiply(F1, X1);
    byLength.clear();
    for (int i : far)
        byLength.push_back({L1.at(0, i) * L1.at(0, i) + L1.at(1, i) * L1.at(1, i), i});
    std::sort(byLength.begin(), byLength.end());
    for (int k = 0; k < 6; ++k) {
        const int i = byLength[k].second;
        const double e =
            X2.at(0, i) * L1.at(0, i) + X2.at(1, i) * L1.at(1, i) + X2.at(2, i) * L1.at(2, i);
        ASSERT_GT(std::fabs(e), 9.5);
        ASSERT_EQ(e < 0, negative[k]) << k;
    }
    negated = F1;
    negated *= -1.0;
    const float expected = errorFrom(F1, X1, X2, true);
    EXPECT_EQ(expected, errorFrom(negated, X1, X2, true));
    EXPECT_NE(expected, errorFrom(F1, X1, X2, false));
    EXPECT_NE(expected, errorFrom(negated, X1, X2, false));
    const float result = robustEpipolarError(X1, X2, F);
    EXPECT_GT(result, 0.0f);
    EXPECT_FLOAT_EQ(result, expected);
}

TEST(LensEpipolarError, CorrectsBothListsBeforeTheEstimate) {
    std::vector<Point3d> a, b;
    twoViews(30, a, b);
    const double k[3] = {0.1, 0.2, 0.3};
    int calls = 0;
    const LensCorrection identity = [&](const double c[3], Point2f p) {
        EXPECT_EQ(c[2], 0.3);
        ++calls;
        return p;
    };
    Matrix<double> F;
    EXPECT_NEAR(lensEpipolarError(a, b, F, k, identity), 0.0, 1e-5);
    EXPECT_EQ(calls, 60);

    // A correction that moves only points right of the centre breaks the agreement.
    const LensCorrection bend = [](const double*, Point2f p) {
        if (p.x > 320) p.y += 0.02f * (p.x - 320) * (p.x - 320) / 10;
        return p;
    };
    EXPECT_GT(lensEpipolarError(a, b, F, k, bend), 0.1);

    b.pop_back();
    EXPECT_TRUE(startsWith(thrownText([&] { lensEpipolarError(a, b, F, k, identity); }),
                           "lensEpipolarError:"));
}

}  // namespace
