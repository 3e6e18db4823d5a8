// The fundamental-matrix routines: normalisation, design matrix, eight-point
// estimate, epipoles and the random-sampling search.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "draw_source.h"
#include "fundamental_matrix.h"

namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;

Mat3 product(const Mat3& a, const Mat3& b) {
    // The braces zero the matrix, which the sums below need as their starting value.
    Mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

Mat3 transpose(const Mat3& a) {
    Mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = a[j][i];
    return t;
}

// Two views of a scene: K [I | 0] and K [R | t] (K: focal 500, centre
// 320, 240), with F = K^-T [t]x R K^-1,
// and the projections of points in front of both cameras.
struct TwoViews {
    Mat3 F{};
    std::vector<Point2f> p1, p2;

    explicit TwoViews(int count) {
        const double f = 500, cx = 320, cy = 240;
        // The inverse of K, written out directly: it turns a pixel into a ray, x to (x - 320) /
        // 500 and y to (y - 240) / 500.
        const Mat3 Kinv{{{1 / f, 0, -cx / f}, {0, 1 / f, -cy / f}, {0, 0, 1}}};
        const double a = 0.2, b = 0.1;
        const Mat3 Ry{{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}};
        const Mat3 Rx{{{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}}};
        // Turns by 0.1 radians about x first, then by 0.2 about y.
        const Mat3 R = product(Ry, Rx);
        const double t[3] = {-1.0, 0.2, 0.3};
        // The cross product with t as a matrix: tx * v equals t x v. As Y = R X + t, Y is
        // perpendicular to t x (R X), which gives p2^T F p1 = 0 for each projected pair.
        const Mat3 tx{{{0, -t[2], t[1]}, {t[2], 0, -t[0]}, {-t[1], t[0], 0}}};
        F = product(transpose(Kinv), product(product(tx, R), Kinv));
        for (int i = 0; i < count; ++i) {
            // A spread of depths and positions, fixed by the index.
            const double X[3] = {std::fmod(i * 0.7371, 4.0) - 2.0, std::fmod(i * 1.3137, 3.0) - 1.5,
                                 6.0 + std::fmod(i * 0.5113, 5.0)};
            double Y[3];
            for (int r = 0; r < 3; ++r) Y[r] = R[r][0] * X[0] + R[r][1] * X[1] + R[r][2] * X[2] + t[r];
            p1.push_back(Point2f{static_cast<float>(f * X[0] / X[2] + cx), static_cast<float>(f * X[1] / X[2] + cy)});
            p2.push_back(Point2f{static_cast<float>(f * Y[0] / Y[2] + cx), static_cast<float>(f * Y[1] / Y[2] + cy)});
        }
    }

    // F scaled to unit Frobenius norm with the sign of `like`.
    Mat3 unitLike(const Matrix<double>& like) const {
        // A fundamental matrix is defined only up to a factor, so an estimate may come out as F or
        // as -F. The sign of the dot product with the estimate picks the matching one, and the
        // element comparison can then be direct.
        double squares = 0, dot = 0;
        for (int i = 0; i < 9; ++i) {
            squares += F[i / 3][i % 3] * F[i / 3][i % 3];
            dot += F[i / 3][i % 3] * like.data[i];
        }
        const double s = (dot < 0 ? -1 : 1) / std::sqrt(squares);
        Mat3 unit{};
        for (int i = 0; i < 9; ++i) unit[i / 3][i % 3] = F[i / 3][i % 3] * s;
        return unit;
    }
};

double frobenius(const Matrix<double>& m) {
    double squares = 0;
    for (int i = 0; i < m.getSize(); ++i) squares += m.data[i] * m.data[i];
    return std::sqrt(squares);
}

// Runs the action with standard output captured and returns the text. Captures cannot nest, so an
// action must not call this itself.
std::string printed(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(HartleyNormalize, CentroidAtTheOriginMeanDistanceSqrt2AndTMapsOntoThePoints) {
    // Normalisation overwrites its list, so the original is kept to check T against. Its centroid
    // is (30.6, 25.8), the point T must send to the origin.
    const std::vector<Point2f> input{{10, 20}, {30, 25}, {17, 80}, {-4, 3}, {100, 1}};
    std::vector<Point2f> points = input;
    Matrix<double> T;
    hartleyNormalize(points, T);
    ASSERT_EQ(T.rows, 3);
    ASSERT_EQ(T.cols, 3);
    double sx = 0, sy = 0, sd = 0;
    for (const Point2f& p : points) {
        sx += p.x;
        sy += p.y;
        sd += std::sqrt(p.x * p.x + p.y * p.y);
    }
    EXPECT_NEAR(sx / points.size(), 0.0, 1e-6);
    EXPECT_NEAR(sy / points.size(), 0.0, 1e-6);
    EXPECT_NEAR(sd / points.size(), std::sqrt(2.0), 1e-6);
    // The points are stored as floats while T is double, so T applied to the input matches them
    // only to about 1e-5.
    for (size_t i = 0; i < input.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(T.at(0, 0) * input[i].x + T.at(0, 1) * input[i].y + T.at(0, 2), points[i].x, 1e-5);
        EXPECT_NEAR(T.at(1, 0) * input[i].x + T.at(1, 1) * input[i].y + T.at(1, 2), points[i].y, 1e-5);
    }
    EXPECT_EQ(T.at(0, 1), 0.0);
    EXPECT_EQ(T.at(1, 0), 0.0);
    EXPECT_EQ(T.at(2, 0), 0.0);
    EXPECT_EQ(T.at(2, 1), 0.0);
    EXPECT_EQ(T.at(2, 2), 1.0);
}

TEST(HartleyNormalize, EmptyListGivesNaNScaleAndOffsets) {
    std::vector<Point2f> none;
    Matrix<double> T;
    hartleyNormalize(none, T);
    EXPECT_TRUE(none.empty());
    // Indices 0 and 4 are the scale, 2 and 5 the offsets. An empty list is not refused but gives
    // NaN, so a caller that may have no points must check for that first.
    for (int i : {0, 2, 4, 5}) EXPECT_TRUE(std::isnan(T.data[i])) << i;
    for (int i : {1, 3, 6, 7}) EXPECT_EQ(T.data[i], 0.0) << i;
    EXPECT_EQ(T.data[8], 1.0);
}

TEST(FundamentalDesignMatrix, ColumnPerPairInRowOrderOfF) {
    Matrix<double> A;
    // The third point of the second list has no partner and is ignored, so A has two columns.
    fundamentalDesignMatrix({{2, 3}, {1, 1}}, {{5, 7}, {0, 0}, {9, 9}}, A);
    ASSERT_EQ(A.rows, 9);
    ASSERT_EQ(A.cols, 2);
    // For (2, 3) and (5, 7) the column is x2x1, x2y1, x2, y2x1, y2y1, y2, x1, y1, 1. Its product
    // with the entries of F, read row by row, is p2^T F p1, so swapping the lists would transpose
    // F.
    const double expected[9] = {10, 15, 5, 14, 21, 7, 2, 3, 1};
    for (int r = 0; r < 9; ++r) EXPECT_EQ(A.at(r, 0), expected[r]) << r;
    EXPECT_EQ(A.at(8, 1), 1.0);
}

TEST(FundamentalRoutines, SecondListShorterThanTheFirstIsRefused) {
    const std::vector<Point2f> three{{1, 2}, {3, 4}, {5, 6}}, two{{1, 2}, {3, 4}};
    Matrix<double> out;
    // Returns the text of a thrown const char*, or an empty string when nothing is thrown; the
    // comparisons below then fail.
    auto thrown = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const char* text) {
            return text;
        }
        return "";
    };
    EXPECT_EQ(thrown([&] { fundamentalDesignMatrix(three, two, out); }),
              "fundamentalDesignMatrix: the second list holds 2 points, fewer than the 3 of the first");
    // rfind with position 0 matches only at the start of the text. Each routine must name itself
    // there, which shows that it checks the lengths before handing the lists to another routine.
    EXPECT_EQ(thrown([&] { estimateFundamental(three, two, out); }).rfind("estimateFundamental:", 0), 0u);
    EXPECT_EQ(thrown([&] { ransacFundamental(three, two, 1.0f, seededDraws(1)); }).rfind("ransacFundamental:", 0), 0u);
}

TEST(EstimateFundamental, ExactCorrespondencesGiveTheKnownMatrixUpToScaleAndSign) {
    // Eight is the least that works: F has nine entries but is free in scale, and each pair gives
    // one equation.
    for (int count : {8, 12, 50, 400}) {
        SCOPED_TRACE(count);
        TwoViews views(count);
        // Copies taken before the call, because normalisation works in place and the estimate must
        // do that on lists of its own.
        const std::vector<Point2f> p1 = views.p1, p2 = views.p2;
        Matrix<double> F;
        EXPECT_EQ(estimateFundamental(views.p1, views.p2, F), 0);
        ASSERT_EQ(F.rows, 3);
        ASSERT_EQ(F.cols, 3);
        EXPECT_NEAR(frobenius(F), 1.0, 1e-12);
        const Mat3 known = views.unitLike(F);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(F.data[i], known[i / 3][i % 3], 2e-4) << i;
        EXPECT_EQ(views.p1.size(), p1.size()) << "the caller's lists stay as they were";
        EXPECT_EQ(views.p1[3].x, p1[3].x);
        EXPECT_EQ(views.p2[3].y, p2[3].y);
    }
}

TEST(EstimateFundamental, NoisyPairsStillGiveUnitNorm) {
    TwoViews views(30);
    // Moves x in the second view by -3 to 3 pixels in a cycle of seven, so no single F fits the
    // pairs exactly.
    for (size_t i = 0; i < views.p2.size(); ++i) views.p2[i].x += static_cast<float>((i % 7) - 3);
    Matrix<double> F;
    estimateFundamental(views.p1, views.p2, F);
    EXPECT_NEAR(frobenius(F), 1.0, 1e-12);
}

TEST(ComputeEpipoles, NullPointsOfTheRowsAndColumns) {
    TwoViews views(20);
    Matrix<float> F(3, 3);
    // F has very small entries because K^-1 enters twice. The factor 1e5 brings them up and leaves
    // the epipoles alone, since a common factor cancels.
    for (int i = 0; i < 9; ++i) F.data[i] = static_cast<float>(views.F[i / 3][i % 3] * 1e5);
    Point2f e0, e1;
    computeEpipoles(F, e0, e1);
    const float* f = F.data;
    // e0 solves F e0 = 0 and e1 solves e1^T F = 0, each with third coordinate 1. Two equations fix
    // a point, and the third follows because F has rank 2. Dividing by the sum of magnitudes makes
    // the tolerance relative to the row or column.
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const float rowScale = std::fabs(f[3 * r]) + std::fabs(f[3 * r + 1]) + std::fabs(f[3 * r + 2]);
        EXPECT_NEAR((f[3 * r] * e0.x + f[3 * r + 1] * e0.y + f[3 * r + 2]) / rowScale, 0.0f, 1e-4f);
        const float columnScale = std::fabs(f[r]) + std::fabs(f[3 + r]) + std::fabs(f[6 + r]);
        EXPECT_NEAR((e1.x * f[r] + e1.y * f[3 + r] + f[6 + r]) / columnScale, 0.0f, 1e-4f);
    }
    Matrix<float> singular(3, 3);
    // Here the upper left 2 by 2 block is singular, 1 * 4 - 2 * 2 = 0, not the whole matrix. The
    // first two rows, and likewise the first two columns, then describe parallel lines without a
    // common finite point, so at least one coordinate of each epipole must not be finite.
    const float entries[9] = {1, 2, 3, 2, 4, 5, 6, 7, 8};
    for (int i = 0; i < 9; ++i) singular.data[i] = entries[i];
    computeEpipoles(singular, e0, e1);
    EXPECT_FALSE(std::isfinite(e0.x) && std::isfinite(e0.y));
    EXPECT_FALSE(std::isfinite(e1.x) && std::isfinite(e1.y));
}

TEST(RansacFundamental, TestSubsetSizes) {
    struct Case {
        int n, tested;
    };
    // The cases follow one rule: a quarter of n rounded down, but at least 400 and no more than n.
    // So 1603 / 4 gives 400, 1604 / 4 gives 401, and 399 is tested whole.
    for (const Case& c : {Case{1, 1}, Case{100, 100}, Case{399, 399}, Case{400, 400}, Case{1000, 400}, Case{1603, 400},
                          Case{1604, 401}, Case{4000, 1000}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(fundamentalTestSize(c.n), c.tested);
    }
    TwoViews views(1000);
    EXPECT_EQ(searchFundamental(views.p1, views.p2, 1.0f, seededDraws(3)).maxTestSize, 400);
}

TEST(RansacFundamental, ExactPairsAllLieWithinRdistOfTheBestCandidate) {
    TwoViews views(200);
    FundamentalSearch best = searchFundamental(views.p1, views.p2, 1.0f, seededDraws(7));
    EXPECT_EQ(best.maxTestSize, 200);
    EXPECT_EQ(best.cntOkOpt, 200);
    EXPECT_LT(best.minError, 0.05f);
    // The same seed repeats the same draws, so the printed report describes the search checked
    // above. Its ratio is 200 / 200, hence the 1.
    std::string report = printed([&] { ransacFundamental(views.p1, views.p2, 1.0f, seededDraws(7)); });
    EXPECT_NE(report.find("              1 float(cntOkOpt)/maxTestSize\n"), std::string::npos) << report;
    EXPECT_NE(report.find("              1 RDIST\n"), std::string::npos) << report;
    EXPECT_NE(report.find("c33min\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\ne0 "), std::string::npos) << report;
    EXPECT_NE(report.find(" m_det(c33min)\n"), std::string::npos) << report;
}

TEST(RansacFundamental, NoCandidateBelowTheStartValueKeepsZeros) {
    TwoViews views(50);
    // The errors have to fall below a start value taken from rdist, and with 0 or less none does.
    // The matrix then stays zero, which a caller must not take for an estimate.
    for (float rdist : {0.0f, -1.0f}) {
        SCOPED_TRACE(rdist);
        FundamentalSearch best = searchFundamental(views.p1, views.p2, rdist, seededDraws(5));
        for (int i = 0; i < 9; ++i) EXPECT_EQ(best.c33min.data[i], 0.0f);
        EXPECT_EQ(best.cntOkOpt, 0);
        std::string report = printed([&] { ransacFundamental(views.p1, views.p2, rdist, seededDraws(5)); });
        // Unlike an empty list, a search without a result still prints its report, with ratio and
        // determinant 0.
        EXPECT_NE(report.find("              0 float(cntOkOpt)/maxTestSize\n"), std::string::npos) << report;
        EXPECT_NE(report.find("              0 m_det(c33min)\n"), std::string::npos) << report;
    }
}

TEST(RansacFundamental, EmptyListReturnsAtOnceWithoutOutput) {
    int draws = 0;
    // Counts through a reference, so the total is right even if the source is copied. Zero draws
    // and no output show that the routine returns before it samples.
    DrawSource counting = [&draws] { return ++draws; };
    EXPECT_EQ(printed([&] { ransacFundamental({}, {}, 1.0f, counting); }), "");
    EXPECT_EQ(draws, 0);
}
