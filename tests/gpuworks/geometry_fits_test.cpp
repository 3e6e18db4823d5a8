// Least-squares fits, point-set normalisation and the orthonormality measure.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry_test_support.h"
#include "least_squares_fits.h"
#include "matrix_algebra.h"
#include "orthonormality.h"
#include "point_normalization.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "transform_compose.h"

namespace {

using geometry_test::capturedStdout;
using geometry_test::expectMatrixNear;
using geometry_test::expectPointNear;
using geometry_test::matrixOf;
using geometry_test::startsWith;
using geometry_test::thrownText;

// Exact stdout text of the planar fits for lists of unequal length, newline included.
const char* const kSizeLine = "a.size()!=b.size() \"a.size()!=b.size()\"\n";

// The braces fix the order of the three draws as x, y, z, so a seed gives the same points on each
// call.
std::vector<Point3d> randomPoints(int n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> unit(-5.0, 5.0);
    std::vector<Point3d> points;
    for (int i = 0; i < n; ++i) points.push_back(Point3d{unit(engine), unit(engine), unit(engine)});
    return points;
}

// A rotation orthonormal to double precision: about z, then about x.
Matrix<double> sampleRotation() {
    const double a = 0.9, b = -0.4;
    const Matrix<double> Rz =
        matrixOf(3, 3, {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1});
    const Matrix<double> Rx =
        matrixOf(3, 3, {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)});
    return multiply(Rx, Rz);
}

TEST(LinearFit3D, MapsTheFirstListOntoTheSecond) {
    // A non-symmetric map, so a fit of b onto a would give its inverse.
    const Matrix<double> cases[] = {sampleRotation(),
                                    matrixOf(3, 3, {1, 2, 0, 0, 1, 0.5, -1, 0, 2})};
    // The second map has determinant 1 * 2 - 2 * 0.5 = 1: it is invertible but no rotation, so a
    // fit restricted to rotations would fail here.
    const std::vector<Point3d> a = randomPoints(12, 3);
    for (const Matrix<double>& map : cases) {
        const std::vector<Point3d> b = rotatePoints(map, a);
        Matrix<double> M;
        EXPECT_NEAR(fitLinear3DError(a, b, M), 0.0, 1e-24);
        expectMatrixNear(M, map, 1e-13);
    }
}

// With no usable inverse the fit neither throws nor reports an error: M is the sum of b * a^T, as
// if the identity stood in for the inverse. Empty lists make that sum the 3x3 zero matrix.
TEST(LinearFit3D, DegenerateListsGiveTheRightHandSums) {
    Matrix<double> M;
    fitLinear3D({}, {}, M);
    expectMatrixNear(M, Matrix<double>(3, 3), 0);
    // One line through the origin: the normal matrix is singular, M = B.
    const std::vector<Point3d> a{{1, 2, 3}, {2, 4, 6}, {3, 6, 9}};
    // Each b is a unit vector, so row r of the sum is simply a[r]; small integers keep it exact,
    // hence the tolerance 0.
    const std::vector<Point3d> b{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    fitLinear3D(a, b, M);
    expectMatrixNear(M, matrixOf(3, 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}), 0);
}

TEST(AffineFit3D, RecoversARigidMotion) {
    Matrix<double> expected = rotationToPose(sampleRotation());
    expected.at(0, 3) = 3;
    expected.at(1, 3) = -1;
    expected.at(2, 3) = 0.5;
    const std::vector<Point3d> a = randomPoints(9, 4);
    const std::vector<Point3d> b = transformPoints(expected, a);
    Matrix<double> M;
    EXPECT_NEAR(fitAffine3DError(a, b, M), 0.0, 1e-22);
    expectMatrixNear(M, expected, 1e-12);
    // Empty lists give zeros throughout, the corner element included, so the last row is not 0 0 0
    // 1 in this case.
    fitAffine3D({}, {}, M);
    expectMatrixNear(M, Matrix<double>(4, 4), 0);
}

TEST(PlanarFits, AffineAndLinearMaps) {
    std::vector<Point3d> a, b;
    for (const Point3d& p : randomPoints(6, 5)) {
        // With z = 1 the points are homogeneous, so the offsets +1 and -2 can appear in the third
        // column of the 3x3 result.
        a.push_back(Point3d{p.x, p.y, 1});
        b.push_back(Point3d{2 * p.x + 1, 3 * p.y - 2, 1});
    }
    Matrix<double> M;
    EXPECT_NEAR(fitPlanarAffineError(a, b, M), 0.0, 1e-22);
    expectMatrixNear(M, matrixOf(3, 3, {2, 0, 1, 0, 3, -2, 0, 0, 1}), 1e-12);

    std::vector<Point3d> c;
    for (const Point3d& p : a) c.push_back(Point3d{2 * p.x - p.y, p.x + 3 * p.y, 1});
    EXPECT_NEAR(fitPlanarLinearError(a, c, M), 0.0, 1e-22);
    // M held a 3x3 result before; the linear fit has to reshape it to 2x2.
    expectMatrixNear(M, matrixOf(2, 2, {2, -1, 1, 3}), 1e-12);
    // The residual runs over z too: a z of 3 against 1 adds 4 per pair.
    for (Point3d& p : c) p.z = 3;
    // Six pairs add 4 each, 24 in total, so an expected value of 4 means the error is a mean of
    // squares and not a sum.
    EXPECT_NEAR(fitPlanarLinearError(a, c, M), 4.0, 1e-12);
}

// Two ways of refusing are pinned down: fitPlanarLinearError prints the size line, returns -1 and
// leaves M as it was, while the other fits throw. The planar affine fit prints the line as well as
// throwing.
TEST(FitChecks, UnequalListsAreRefused) {
    const std::vector<Point3d> three = randomPoints(3, 6), four = randomPoints(4, 7);
    Matrix<double> M = identityMatrix(2);
    std::string out =
        capturedStdout([&] { EXPECT_EQ(fitPlanarLinearError(three, four, M), -1.0); });
    EXPECT_EQ(out, kSizeLine);
    expectMatrixNear(M, identityMatrix(2), 0);

    struct Case {
        const char* function;
        std::function<void()> call;
        bool sizeLine;
    };
    // The error variants are listed under the name of the plain fit, since their message starts
    // with that name.
    const Case cases[] = {
        {"fitLinear3D", [&] { fitLinear3D(three, four, M); }, false},
        {"fitLinear3D", [&] { fitLinear3DError(four, three, M); }, false},
        {"fitAffine3D", [&] { fitAffine3D(three, four, M); }, false},
        {"fitAffine3D", [&] { fitAffine3DError(four, three, M); }, false},
        {"fitPlanarAffine", [&] { fitPlanarAffine(four, three, M); }, true},
        {"fitPlanarAffine", [&] { fitPlanarAffineError(three, four, M); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        std::string text;
        // The exception is turned into text inside the capture, so it does not unwind through
        // capturedStdout and both outputs can be checked.
        out = capturedStdout([&] { text = thrownText(c.call); });
        EXPECT_TRUE(startsWith(text, std::string(c.function) + ":")) << text;
        EXPECT_EQ(out, c.sizeLine ? kSizeLine : "");
    }
}

TEST(PointNormalization, MapsTheCentroidToTheOriginAtRmsEight) {
    Matrix<double> T;
    // The centroid is (1, 0, 0) and both points lie at distance 1, so the scale is 8 / 1 = 8 and
    // the origin goes to (0 - 1) * 8 = -8. A count of 0 takes the whole list.
    EXPECT_DOUBLE_EQ(normalizePointsTransform({{0, 0, 0}, {2, 0, 0}}, T, 0), 8.0);
    expectPointNear(transformPoint(T, Point3d{0, 0, 0}), Point3d{-8, 0, 0}, 1e-14);
    EXPECT_EQ(T.at(3, 3), 1.0);

    const std::vector<Point3d> points = randomPoints(50, 8);
    // Centroid and scale come from the first 20 points only, though T is then applied to all 50.
    // The RMS is therefore 8 over those 20, not over the full list.
    const double s = normalizePointsTransform(points, T, 20);
    double sum = 0;
    const std::vector<Point3d> mapped = transformPoints(T, points);
    for (int i = 0; i < 20; ++i)
        sum += mapped[i].x * mapped[i].x + mapped[i].y * mapped[i].y + mapped[i].z * mapped[i].z;
    EXPECT_NEAR(std::sqrt(sum / 20), 8.0, 1e-12);
    EXPECT_GT(s, 0);
}

TEST(PointNormalization, DegenerateSetsKeepTheirNonFiniteScale) {
    Matrix<double> T;
    // A single point coincides with its own centroid, so the scale is a division by zero spread.
    // The caller gets infinity, or NaN for no points, and must test for it; only a count beyond
    // the list throws.
    EXPECT_TRUE(std::isinf(normalizePointsTransform(randomPoints(5, 9), T, 1)));
    EXPECT_TRUE(std::isnan(normalizePointsTransform({}, T, 0)));
    const std::string text =
        thrownText([&] { normalizePointsTransform(randomPoints(3, 9), T, 4); });
    EXPECT_TRUE(startsWith(text, "normalizePointsTransform:")) << text;
}

// The measure also rescales its argument in place. Both 2R and -3R come back as R, which fits a
// division by the cube root of the determinant: 8 gives 2, and -27 gives -3, so the sign is undone
// too.
TEST(Orthonormality, RescaledRotationsMeasureZero) {
    const Matrix<double> R = sampleRotation();
    Matrix<double> M = R;
    M *= 2.0;
    EXPECT_NEAR(orthonormalityError(M), 0.0, 1e-14);
    expectMatrixNear(M, R, 1e-14);
    M = R;
    M *= -3.0;  // det < 0
    EXPECT_NEAR(orthonormalityError(M), 0.0, 1e-14);
    expectMatrixNear(M, R, 1e-14);

    // The shear has determinant 1, so rescaling cannot hide its skewed rows.
    Matrix<double> shear = matrixOf(3, 3, {1, 0.5, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_GT(orthonormalityError(shear), 0.5);

    Matrix<double> tiny = matrixOf(3, 3, {1e-16, 0, 0, 0, 1, 0, 0, 0, 1});
    // A determinant of 1e-16 is too small to divide by: the result is the fixed value 1e15 and the
    // matrix stays unscaled.
    EXPECT_EQ(orthonormalityError(tiny), 1e15);
    EXPECT_EQ(tiny.at(0, 0), 1e-16);
}

}  // namespace
