/*
 * Checks the functions that map float points through a homography, a rotation or a rigid or affine
 * pose. Expected values are computed in double or are small integers that float holds exactly. The
 * list functions must agree exactly with their single-point partners and keep the order of the
 * points. Matrices of an unsuitable shape must be refused with a const char* exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "point_mapping.h"

namespace {

// Fills the matrix row by row. The number of values is not checked, so the caller must pass no
// more than rows * cols.
Matrix<float> float_matrix(int rows, int cols, std::initializer_list<float> values) {
    Matrix<float> m(rows, cols);
    int i = 0;
    for (float v : values) m.data[i++] = v;
    return m;
}

const Matrix<float> kIdentity3 = float_matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});

TEST(ApplyHomography, MapsKnownPointsWithPerspectiveDivision) {
    const double h[9] = {1.2, 0.1, 3.0, -0.2, 0.9, -1.0, 0.01, 0.02, 1.0};
    const Matrix<float> H =
        float_matrix(3, 3, {1.2f, 0.1f, 3.0f, -0.2f, 0.9f, -1.0f, 0.01f, 0.02f, 1.0f});
    const std::vector<Point2f> corners{{0, 0}, {10, 0}, {10, 8}, {0, 8}, {-3.5f, 2.25f}};
    const std::vector<Point2f> mapped = applyHomographyToPoints(H, corners);
    ASSERT_EQ(mapped.size(), corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        SCOPED_TRACE(i);
        const double x = corners[i].x, y = corners[i].y;
        // For the corner (10, 0), w = 0.1 + 1 = 1.1, so the image is (15 / 1.1, -3 / 1.1), about
        // (13.64, -2.73).
        const double w = h[6] * x + h[7] * y + h[8];
        EXPECT_NEAR(mapped[i].x, (h[0] * x + h[1] * y + h[2]) / w, 1e-5);
        EXPECT_NEAR(mapped[i].y, (h[3] * x + h[4] * y + h[5]) / w, 1e-5);
        const Point2f single = applyHomography(H, corners[i]);
        EXPECT_EQ(single.x, mapped[i].x);
        EXPECT_EQ(single.y, mapped[i].y);
    }
}

TEST(ApplyHomography, IdentityAndScaledThirdRow) {
    const Point2f p{3.25f, -7.5f};
    const Point2f same = applyHomography(kIdentity3, p);
    EXPECT_EQ(same.x, p.x);
    EXPECT_EQ(same.y, p.y);

    // The third row makes w = 2 for every point, so (3.25, -7.5) goes to (7.25 / 2, -5.5 / 2) =
    // (3.625, -2.75).
    const Matrix<float> halving = float_matrix(3, 3, {1, 0, 4, 0, 1, 2, 0, 0, 2});
    const Point2f half = applyHomography(halving, p);
    EXPECT_FLOAT_EQ(half.x, (p.x + 4) / 2);
    EXPECT_FLOAT_EQ(half.y, (p.y + 2) / 2);
}

// Here w = -1 + 1 = 0, so x is 1 / 0 and y is 0 / 0. Nothing is thrown; a caller who may meet such
// points has to test the result for finite values.
TEST(ApplyHomography, PointOnTheVanishingLineGivesNonFiniteCoordinates) {
    const Matrix<float> H = float_matrix(3, 3, {1, 0, 0, 0, 1, 0, -1, 0, 1});
    const Point2f p = applyHomography(H, {1, 0});
    EXPECT_FALSE(std::isfinite(p.x));
    EXPECT_FALSE(std::isfinite(p.y));
}

TEST(PointMappingLists, KeepLengthAndOrder) {
    EXPECT_TRUE(applyHomographyToPoints(kIdentity3, {}).empty());
    EXPECT_TRUE(rotatePointsF(kIdentity3, {}).empty());

    // Quarter turn about z.
    const Matrix<float> R = float_matrix(3, 3, {0, -1, 0, 1, 0, 0, 0, 0, 1});
    const std::vector<Point3f> points{{1, 0, 0}, {0, 2, 0}, {1, 2, 3}};
    const std::vector<Point3f> turned = rotatePointsF(R, points);
    const std::vector<Point3f> expected{{0, 1, 0}, {-2, 0, 0}, {-2, 1, 3}};
    ASSERT_EQ(turned.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(turned[i].x, expected[i].x);
        EXPECT_EQ(turned[i].y, expected[i].y);
        EXPECT_EQ(turned[i].z, expected[i].z);
        const Point3f single = rotatePointF(R, points[i]);
        EXPECT_EQ(single.x, expected[i].x);
        EXPECT_EQ(single.y, expected[i].y);
        EXPECT_EQ(single.z, expected[i].z);
    }
}

TEST(TransformPointF, AppliesLinearPartAndTranslationOnly) {
    struct Case {
        const char* name;
        Matrix<float> m;
        Point3f expected;
    };
    const Point3f p{1, 2, 3};
    // The pose gives x = -2 + 1 = -1, y = 1 + 2 = 3 and z = 2 * 3 + 3 = 9. Its last row would give
    // w = 35, so any perspective division would show at once.
    const Case cases[] = {
        {"3 x 4 [I | t] adds t",
         float_matrix(3, 4, {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30}),
         {11, 22, 33}},
        {"4 x 4 pose ignores a last row that is not (0, 0, 0, 1)",
         float_matrix(4, 4, {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 2, 3, 5, 5, 5, 5}),
         {-1, 3, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point3f q = transformPointF(c.m, p);
        EXPECT_EQ(q.x, c.expected.x);
        EXPECT_EQ(q.y, c.expected.y);
        EXPECT_EQ(q.z, c.expected.z);
    }
}

// transformPointF needs three rows and a fourth column: the 3 x 3 identity lacks the translation,
// and the 2 x 4 matrix lacks a row. The homography list refuses even a 4 x 4 pose.
TEST(PointMapping, MatricesOfTheWrongShapeAreRefused) {
    const Matrix<float> small = float_matrix(2, 2, {1, 0, 0, 1});
    const Matrix<float> pose = float_matrix(4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    Matrix<float> released(3, 3);
    released.release();
    EXPECT_THROW(applyHomography(small, {1, 1}), const char*);
    EXPECT_THROW(applyHomography(released, {1, 1}), const char*);
    EXPECT_THROW(applyHomographyToPoints(pose, {{1, 1}}), const char*);
    EXPECT_THROW(rotatePointF(small, {1, 1, 1}), const char*);
    EXPECT_THROW(rotatePointsF(released, {{1, 1, 1}}), const char*);
    EXPECT_THROW(transformPointF(kIdentity3, {1, 1, 1}), const char*);
    EXPECT_THROW(transformPointF(float_matrix(2, 4, {1, 0, 0, 0, 0, 1, 0, 0}), {1, 1, 1}),
                 const char*);
}

}  // namespace
