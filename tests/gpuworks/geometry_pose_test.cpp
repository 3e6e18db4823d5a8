// Pose matrices, rotation builders and point transforms.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry_debug.h"
#include "geometry_test_support.h"
#include "matrix_algebra.h"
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

// Two turns about slanted axes, with angles in degrees and axes not of unit length. Each call
// multiplies on the right, so the second turn acts on a point first.
Matrix<double> sampleRotation() {
    Matrix<double> R = identityMatrix(3);
    axisAngleRotation(R, 37.0f, 1.0f, -2.0f, 0.5f);
    axisAngleRotation(R, -81.0f, 0.3f, 0.2f, 1.0f);
    return R;
}

// The pose is [R | -R C], so the camera centre itself maps to the origin.
TEST(PoseMatrices, MakePoseOfIdentityPutsMinusCentreInTheLastColumn) {
    const Matrix<double> P = makePose(identityMatrix(3), Point3d{1, 2, 3});
    expectMatrixNear(P, matrixOf(4, 4, {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1}), 0);
    expectPointNear(transformPoint(P, Point3d{1, 2, 3}), Point3d{0, 0, 0}, 0);
}

TEST(PoseMatrices, SplitPoseOfMakePoseGivesRotationAndCentreBack) {
    const Matrix<double> R = sampleRotation();
    const Point3d C{4.5, -3, 12};
    Point3d centre;
    const Matrix<double> R2 = splitPose(makePose(R, C), centre);
    expectMatrixNear(R2, R, 1e-15);
    expectPointNear(centre, C, 1e-12);
}

// The centre must come from a true inverse of the block, not its transpose. For the block 2.5 R a
// transpose would scale the rebuilt translation by 2.5 * 2.5 = 6.25, turning 17.5 into 109.375.
TEST(PoseMatrices, MakePoseOfSplitPoseRebuildsAnyInvertibleBlock) {
    struct Case {
        const char* name;
        Matrix<double> block;
    };
    const Case cases[] = {
        {"rotation", sampleRotation()},
        {"scaled rotation",
         multiply(matrixOf(3, 3, {2.5, 0, 0, 0, 2.5, 0, 0, 0, 2.5}), sampleRotation())},
        {"shear", matrixOf(3, 3, {1, 0.7, -0.2, 0, 1.3, 0.4, 0.1, 0, 0.8})},
        {"mirror", matrixOf(3, 3, {-1, 0, 0, 0, 1, 0, 0, 0, 1})},
        {"badly scaled", matrixOf(3, 3, {1e-3, 2, 0, 0, 1e3, 1, 5, 0, 0.01})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<double> P = identityMatrix(4);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) P.at(r, k) = c.block.at(r, k);
        P.at(0, 3) = 17.5;
        P.at(1, 3) = -40;
        P.at(2, 3) = 3.25;
        Point3d C;
        const Matrix<double> R = splitPose(P, C);
        // The tolerance is loose because the badly scaled block mixes entries from 1e-3 to 1e3.
        expectMatrixNear(makePose(R, C), P, 1e-3);
    }
}

TEST(PoseMatrices, SplitPoseOfASingularPoseGivesCentreZero) {
    Matrix<double> P(4, 4);
    P.at(0, 3) = 5;
    // The preset 9s show that the centre is overwritten. It becomes zero, not the (-5, 0, 0) that
    // an identity in place of the inverse would give.
    Point3d C{9, 9, 9};
    splitPose(P, C);
    expectPointNear(C, Point3d{0, 0, 0}, 0);
}

TEST(PoseMatrices, InvertedMatrixIsATrueInverse) {
    const Matrix<double> cases[] = {
        matrixOf(2, 2, {3, 1, -2, 4}),
        matrixOf(3, 3, {2, -1, 0.5, 1, 3, 2, 0, 1, 4}),
        matrixOf(4, 4, {2, 1, 0, 3, 0, 1, 4, -1, 1, 0, 1, 2, 0.5, -2, 0, 1}),
        matrixOf(5, 5, {4, 1, 0, 0, 2, 1, 3, 1, 0, 0, 0, 1, 5, 1, 0, 0, 0, 1, 2, 1, 2, 0, 0, 1, 6}),
    };
    for (const Matrix<double>& m : cases) {
        SCOPED_TRACE(m.rows);
        expectMatrixNear(multiply(invertedMatrix(m), m), identityMatrix(m.rows), 1e-12);
    }
}

// The determinant 1e-17 counts as singular. The caller gets the identity without any error, so a
// result that must be a real inverse needs its own check.
TEST(PoseMatrices, InvertedMatrixOfANearlySingular3x3IsTheIdentity) {
    const Matrix<double> m = matrixOf(3, 3, {1e-17, 0, 0, 0, 1, 0, 0, 0, 1});
    expectMatrixNear(invertedMatrix(m), identityMatrix(3), 0);
}

TEST(PoseMatrices, PoseBlocksAreCopiedOut) {
    // Entries numbered by position reveal any element copied from the wrong place. The builders
    // accept a matrix larger than the block they read: rotationToPose ignores the translation 4,
    // 8, 12, and linear2DToHomogeneous takes only the upper left 2x2.
    const Matrix<double> P =
        matrixOf(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    expectMatrixNear(poseRotation(P), matrixOf(3, 3, {1, 2, 3, 5, 6, 7, 9, 10, 11}), 0);
    expectMatrixNear(poseRows3x4(P), matrixOf(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 0);
    expectMatrixNear(rotationToPose(P),
                     matrixOf(4, 4, {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 0, 0, 0, 1}), 0);
    expectMatrixNear(linear2DToHomogeneous(P), matrixOf(3, 3, {1, 2, 0, 5, 6, 0, 0, 0, 1}), 0);
    EXPECT_DOUBLE_EQ(matrixDeterminant(matrixOf(2, 2, {3, 1, -2, 4})), 14.0);
}

// Axis lengths 1 and 2 must give the same turn, so the axis is normalised inside. The tolerance
// 1e-16 also needs the angle converted in double: the cosine of a double quarter turn is about
// 6e-17, that of a float one about 4e-8.
TEST(RotationBuilders, QuarterTurnAboutZ) {
    for (float az : {1.0f, 2.0f}) {
        SCOPED_TRACE(az);
        Matrix<double> m = identityMatrix(3);
        axisAngleRotation(m, 90.0f, 0.0f, 0.0f, az);
        expectMatrixNear(m, matrixOf(3, 3, {0, -1, 0, 1, 0, 0, 0, 0, 1}), 1e-16);
    }
}

TEST(RotationBuilders, ComposeOnTheRight) {
    Matrix<double> m = matrixOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Matrix<double> expected = m;
    Matrix<double> R = identityMatrix(3);
    axisAngleRotation(R, 30.0f, 1.0f, 1.0f, 0.0f);
    // The builder replaces m by m * R, so the turn applies before whatever m already does.
    expected = multiply(expected, R);
    axisAngleRotation(m, 30.0f, 1.0f, 1.0f, 0.0f);
    expectMatrixNear(m, expected, 1e-15);

    Matrix<double> tall(4, 3);
    // Row 3 is (1, 0, 0), and times the quarter turn it becomes the turn's first row (0, -1, 0).
    // Any row count works as long as there are three columns.
    tall.at(3, 0) = 1;
    axisAngleRotation(tall, 90.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(tall.rows, 4);
    EXPECT_EQ(tall.cols, 3);
    EXPECT_NEAR(tall.at(3, 1), -1.0, 1e-15);

    Matrix<double> wide = matrixOf(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Four columns cannot be multiplied by a 3x3 turn. The text is compared whole, with its
    // leading and trailing space, and the matrix must survive the failed call unchanged.
    EXPECT_EQ(thrownText([&] { axisAngleRotation(wide, 90.0f, 0.0f, 0.0f, 1.0f); }),
              " not equ sizes of matrix mult! ");
    expectMatrixNear(wide, matrixOf(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 0);
}

TEST(RotationBuilders, FourByFourFormsActOnTheUpperBlockAndTheTranslation) {
    Matrix<double> m = identityMatrix(4);
    axisAngleRotation4(m, 90.0f, 0.0f, 0.0f, 1.0f);
    // Also multiplied on the right; on the left it would leave the origin at (1, 2, 3).
    translate3DFloat(m, 1.0f, 2.0f, 3.0f);
    // The translation acts first: (0, 0, 0) -> (1, 2, 3) -> (-2, 1, 3).
    expectPointNear(transformPoint(m, Point3d{0, 0, 0}), Point3d{-2, 1, 3}, 1e-15);
}

// Normalising an axis of length zero spreads NaN through the matrix instead of throwing, so
// callers have to rule out a zero axis themselves.
TEST(RotationBuilders, ZeroAxisGivesNaN) {
    Matrix<double> m = identityMatrix(3);
    axisAngleRotation(m, 10.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(std::isnan(m.at(0, 0)));
}

// The divisor is the third row's result, and a fourth row is not used, which is why the 4x4 pose
// and its 3x4 part agree. Negative w divides like positive w; with w = 0 the point comes back
// undivided with 0 as its third component.
TEST(PointTransforms, ProjectPointDividesOnlyForNonZeroW) {
    Matrix<double> P = identityMatrix(4);  // w = z
    struct Case {
        const char* name;
        Point3d p, expected;
    };
    const Case cases[] = {
        {"w = 2", {4, 6, 2}, {2, 3, 1}},
        {"w = -2", {4, 6, -2}, {-2, -3, 1}},
        {"w = 0", {4, 6, 0}, {4, 6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPointNear(projectPoint(P, c.p), c.expected, 0);
        expectPointNear(projectPoint(poseRows3x4(P), c.p), c.expected, 0);
    }
    // A NaN w must not divide either: x and y stay 1 and 2. A plain test for w != 0 would be true
    // for NaN and would spoil both.
    const Matrix<double> nanW = matrixOf(3, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, std::nan("")});
    const Point3d nan = projectPoint(nanW, Point3d{1, 2, 3});
    EXPECT_EQ(nan.x, 1);
    EXPECT_EQ(nan.y, 2);
    EXPECT_TRUE(std::isnan(nan.z));
}

TEST(PointTransforms, TransformPointsMapsEveryEntryUndivided) {
    // A fourth row that would divide if it were read.
    const Matrix<double> M = matrixOf(4, 4, {2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, -1, 0.5, 0, 0, 3});
    // The entry of 1e12 is mapped like the others, with no cut-off for huge coordinates; 2e12 + 1
    // is still exact in double.
    const std::vector<Point3d> points{{1, 2, 3}, {1e12, 1e12, 1e12}, {0, 0, 0}};
    const std::vector<Point3d> mapped = transformPoints(M, points);
    ASSERT_EQ(mapped.size(), 3u);
    expectPointNear(mapped[0], Point3d{3, 4, 5}, 0);
    expectPointNear(mapped[1], Point3d{2e12 + 1, 2e12, 2e12 - 1}, 0);
    expectPointNear(mapped[2], Point3d{1, 0, -1}, 0);
    EXPECT_TRUE(transformPoints(M, {}).empty());
    EXPECT_TRUE(rotatePoints(identityMatrix(3), {}).empty());

    // The projective form does read the fourth row: w = 0.5 * 2 + 3 = 4, so (5, 0, -1) becomes
    // (5/4, 0, -1/4).
    const Point3d divided = transformPointProjective(M, Point3d{2, 0, 0});
    expectPointNear(divided, Point3d{5.0 / 4, 0, -1.0 / 4}, 1e-15);
}

TEST(PointTransforms, RotatePointsKeepsOrder) {
    Matrix<double> R = identityMatrix(3);
    axisAngleRotation(R, 90.0f, 0.0f, 0.0f, 1.0f);
    const std::vector<Point3d> out = rotatePoints(R, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    expectPointNear(out[0], Point3d{0, 1, 0}, 1e-15);
    expectPointNear(out[1], Point3d{-1, 0, 0}, 1e-15);
    expectPointNear(out[2], Point3d{0, 0, 1}, 1e-15);
}

// The two forms treat z differently. The single-point form takes it as the homogeneous coordinate:
// (1, 1, 2) gives (4, 3, 2), then (2, 1.5, 1). The list form uses 1 in its place and passes z
// through, so the 7 survives.
TEST(PointTransforms, HomographyMappingHasNoZeroTest) {
    const Matrix<double> H = matrixOf(3, 3, {2, 0, 1, 0, 3, 0, 0, 0, 1});
    expectPointNear(mapPointHomography(H, Point3d{1, 1, 2}), Point3d{2, 1.5, 1}, 1e-15);
    const std::vector<Point3d> out = mapPointsHomography(H, {{1, 1, 7}});
    expectPointNear(out[0], Point3d{3, 3, 7}, 0);
    // Here w is 0 and x is 2, so the division gives infinity; callers must expect non-finite
    // points.
    EXPECT_TRUE(std::isinf(mapPointHomography(H, Point3d{1, 1, 0}).x));
    const Matrix<double> flat = matrixOf(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_TRUE(std::isinf(mapPointsHomography(flat, {{1, 1, 5}})[0].x));
}

// The result is (b - a) x (c - a), not normalised: (3, 0, 0) x (0, 2, 0) = (0, 0, 6), twice the
// area of 3. Swapping two corners flips the sign.
TEST(PointTransforms, TriangleNormalIsRightHandedTwiceTheArea) {
    Point3d n;
    triangleNormal(Point3d{0, 0, 0}, Point3d{1, 0, 0}, Point3d{0, 1, 0}, n);
    expectPointNear(n, Point3d{0, 0, 1}, 0);
    triangleNormal(Point3d{1, 1, 5}, Point3d{4, 1, 5}, Point3d{1, 3, 5}, n);  // area 3
    expectPointNear(n, Point3d{0, 0, 6}, 0);
    triangleNormal(Point3d{0, 0, 0}, Point3d{0, 1, 0}, Point3d{1, 0, 0}, n);
    expectPointNear(n, Point3d{0, 0, -1}, 0);
}

TEST(PointTransforms, BoundsCentroidAndClamp) {
    Point3d lo, hi;
    // An empty list leaves the minimum above the maximum, which is how a caller can recognise a
    // box without points.
    boundingBox({}, lo, hi);
    expectPointNear(lo, Point3d{1e16, 1e16, 1e16}, 0);
    expectPointNear(hi, Point3d{-1e16, -1e16, -1e16}, 0);
    // The coordinates 2e12 and NaN stay out of the box, so x runs only from -1 to 1.
    boundingBox({{1, -2, 3}, {2e12, 0, 0}, {std::nan(""), 0, 0}, {-1, 5, 0}}, lo, hi);
    expectPointNear(lo, Point3d{-1, -2, 0}, 0);
    expectPointNear(hi, Point3d{1, 5, 3}, 0);

    expectPointNear(pointMin(Point3d{1, 5, -2}, Point3d{3, 0, -1}), Point3d{1, 0, -2}, 0);
    expectPointNear(pointMax(Point3d{1, 5, -2}, Point3d{3, 0, -1}), Point3d{3, 5, -1}, 0);

    Point3d c;
    const std::vector<Point3d> list{{0, 0, 0}, {2, 4, 6}, {10, 10, 10}};
    // A positive count averages that many leading points, here two. A count of 0 takes the whole
    // list, giving 12/3, 14/3 and 16/3, and an empty list gives zero rather than NaN.
    pointsCentroid(list, 2, c);
    expectPointNear(c, Point3d{1, 2, 3}, 0);
    pointsCentroid(list, 0, c);
    expectPointNear(c, Point3d{4, 14.0 / 3, 16.0 / 3}, 1e-15);
    pointsCentroid({}, 0, c);
    expectPointNear(c, Point3d{0, 0, 0}, 0);

    float v = 0;
    // With crossed bounds the order shows: 0 is raised to 2 first, then cut to 1, so the upper
    // bound wins.
    clampValue(v, 2, 1);
    EXPECT_EQ(v, 1.0f);
    v = 5;
    clampValue(v, 0, 3);
    EXPECT_EQ(v, 3.0f);
}

int debugOn() { return 1; }

// The function prints on each call, and the padding before the numbers is part of the expected
// text. An installed query that returns nonzero adds two lines, whose values 2 and 3 equal the
// column and row counts of M.
TEST(PointTransforms, ColumnsToPointsWritesItsLines) {
    const Matrix<double> M = matrixOf(3, 2, {1, 2, 3, 4, 5, 6});
    std::vector<Point3d> out;
    EXPECT_EQ(capturedStdout([&] { out = matrixColumnsToPoints(M); }),
              "              2 res.size()\n");
    ASSERT_EQ(out.size(), 2u);
    expectPointNear(out[1], Point3d{2, 4, 6}, 0);

    EXPECT_EQ(capturedStdout([&] { out = matrixColumnsToPoints(Matrix<double>(3, 0)); }),
              "              0 res.size()\n");
    EXPECT_TRUE(out.empty());

    setGeometryDebugQuery(debugOn);
    EXPECT_EQ(capturedStdout([&] { matrixColumnsToPoints(M); }),
              "              2 unp.getX()\n              3 unp.getY()\n"
              "              2 res.size()\n");
    // The query outlives the call that set it, so it is removed here; otherwise later tests in the
    // same process would print the extra lines too.
    setGeometryDebugQuery(nullptr);
    EXPECT_EQ(geometryDebugMode(), 0);
}

// Each call breaks one shape or count rule, and the message must start with the name of the
// function called. An error that came up from a matrix helper below it would fail the test. The
// pointsCentroid case asks for two points from a list of one.
TEST(GeometryChecks, MatricesOfTheWrongShapeAreRefusedByName) {
    const Matrix<double> m33 = identityMatrix(3), m34(3, 4), m44 = identityMatrix(4), m23(2, 3),
                         m24(2, 4), m22(2, 2), m12(1, 2), empty;
    const Point3d p{1, 2, 3};
    Point3d C;
    std::vector<Point3d> list{p};
    struct Case {
        const char* function;
        std::function<void()> call;
    };
    // The single-point and list forms are covered separately, and an empty matrix is refused like
    // any other wrong shape.
    const Case cases[] = {
        {"rotatePoint", [&] { rotatePoint(m34, p); }},
        {"rotatePoint", [&] { rotatePoint(empty, p); }},
        {"rotatePoint", [&] { rotatePoint(m23, p); }},
        {"transformPoint", [&] { transformPoint(m33, p); }},
        {"transformPoint", [&] { transformPoint(m24, p); }},
        {"projectPoint", [&] { projectPoint(m24, p); }},
        {"transformPointProjective", [&] { transformPointProjective(m34, p); }},
        {"mapPointHomography", [&] { mapPointHomography(m23, p); }},
        {"rotatePoints", [&] { rotatePoints(m44, list); }},
        {"transformPoints", [&] { transformPoints(m33, list); }},
        {"mapPointsHomography", [&] { mapPointsHomography(m44, list); }},
        {"matrixColumnsToPoints", [&] { matrixColumnsToPoints(m23); }},
        {"pointsCentroid", [&] { pointsCentroid(list, 2, C); }},
        {"invertedMatrix", [&] { invertedMatrix(m34); }},
        {"matrixDeterminant", [&] { matrixDeterminant(m23); }},
        {"rotationToPose", [&] { rotationToPose(m22); }},
        {"poseRotation", [&] { poseRotation(m23); }},
        {"makePose", [&] { makePose(m34, p); }},
        {"makePose", [&] { makePose(m23, p); }},
        {"splitPose", [&] { splitPose(m34, C); }},
        {"poseRows3x4", [&] { poseRows3x4(m33); }},
        {"linear2DToHomogeneous", [&] { linear2DToHomogeneous(m12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const std::string text = thrownText(c.call);
        EXPECT_TRUE(startsWith(text, std::string(c.function) + ":")) << text;
    }
}

}  // namespace
