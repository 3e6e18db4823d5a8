// Third-ray point, column-major transform edits, triangle alignment and
// point printing.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

#include "column_major_transform.h"
#include "geometry_test_support.h"
#include "matrix_algebra.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "print_point.h"
#include "transform_compose.h"
#include "triangle_alignment.h"

namespace {

using geometry_test::capturedStdout;
using geometry_test::expectPointNear;

// Checks geometry on 4 x 4 transforms held as 16 doubles in column order, where M[12] to M[14] are
// the shift. identity() prepares a matrix, the functions under test edit or fill it, and
// applyColumnMajor() maps points through it so that positions are compared and not raw entries.
// The triangle tests map Q onto P, once with congruent triangles and once with shapes that no
// rigid map can match. Printed points are compared as exact text.
Point3d applyColumnMajor(const double M[16], const Point3d& p) {
    return Point3d{M[0] * p.x + M[4] * p.y + M[8] * p.z + M[12],
                   M[1] * p.x + M[5] * p.y + M[9] * p.z + M[13],
                   M[2] * p.x + M[6] * p.y + M[10] * p.z + M[14]};
}

void identity(double M[16]) {
    // The diagonal sits at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) M[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

TEST(ThirdRayPoint, SolvesThePrescribedCosinesOnTheChosenSide) {
    struct Case {
        const char* name;
        double cos2, cos1, cos12;
        bool handed;
        double length;
        Point3d expected;
    };
    // The inputs lie along x and y, so cos2 becomes the y part of the direction: 0.6 leaves sqrt(1
    // - 0.36) = 0.8 for z, and `handed` picks its sign. The small excess over 0.8 is part of the
    // expected value, as the 1e-10 tolerance is tighter than it.
    const Case cases[] = {
        {"normal, handed", 0, 0, 0, true, 2, {0, 0, 2.0000000596}},
        {"normal, mirrored", 0, 0, 0, false, 2, {0, 0, -2.0000000596}},
        {"cos2 = 0.6", 0.6, 0, 0, true, 1, {0, 0.6, 0.8000000417}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second point has length 3 yet the results do not scale with it: only its direction
        // counts.
        const Point3d p = thirdRayPoint(Point3d{1, 0, 0}, Point3d{0, 3, 0}, c.cos2, c.cos1, c.cos12,
                                        c.handed, c.length);
        expectPointNear(p, c.expected, 1e-10);
    }
}

TEST(ColumnMajorTransforms, EditsPostMultiply) {
    double M[16];
    identity(M);
    translateColumnMajor(M, Point3d{1, 2, 3});
    EXPECT_EQ(M[12], 1);
    EXPECT_EQ(M[13], 2);
    EXPECT_EQ(M[14], 3);
    double before[16];
    std::copy(M, M + 16, before);
    // A cosine of 1 means no turn, and the matrix must then stay equal to the last bit.
    rotateColumnMajorCos(M, 1.0, Point3d{0, 0, 1});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(M[i], before[i]);

    // Rotation after translation acts first: (1, 0, 0) -> (0, 1, 0) -> (1, 3, 3).
    rotateColumnMajor(M, M_PI / 2, Point3d{0, 0, 1});
    // With the opposite order the point would be shifted to (2, 2, 3) and then turned to (-2, 2,
    // 3).
    expectPointNear(applyColumnMajor(M, Point3d{1, 0, 0}), Point3d{1, 3, 3}, 1e-7);
    identity(M);
    rotateColumnMajorCos(M, 0.0, Point3d{0, 0, 1});
    expectPointNear(applyColumnMajor(M, Point3d{1, 0, 0}), Point3d{0, 1, 0}, 1e-15);
}

TEST(AlignTriangles, RigidCopyAlignsOnTheFirstAttempt) {
    const Point3d P1{1, 2, 3}, P2{4, 1, 2}, P3{2, 5, 0};
    // A rotation orthonormal to double precision (about z, then x) and a shift.
    const double a = 1.1, b = -0.6;
    Matrix<double> motion = geometry_test::matrixOf(
        4, 4,
        {std::cos(a), -std::sin(a), 0, -3, std::sin(a), std::cos(a), 0, 7, 0, 0, 1, 2, 0, 0, 0, 1});
    // The new factor stands on the left, so points turn about z, shift, and only then turn about
    // x.
    motion =
        multiply(rotationToPose(geometry_test::matrixOf(
                     3, 3, {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)})),
                 motion);
    const Point3d Q1 = transformPoint(motion, P1), Q2 = transformPoint(motion, P2),
                  Q3 = transformPoint(motion, P3);
    double M[16];
    // The map runs from Q back to P, so it has to undo `motion`.
    alignTrianglesColumnMajor(M, P1, P2, P3, Q1, Q2, Q3);
    expectPointNear(applyColumnMajor(M, Q1), P1, 1e-9);
    expectPointNear(applyColumnMajor(M, Q2), P2, 1e-9);
    expectPointNear(applyColumnMajor(M, Q3), P3, 1e-9);

    Matrix<double> A;
    alignTrianglesAffine(A, P1, P2, P3, Q1, Q2, Q3);
    expectPointNear(transformPoint(A, Q2), P2, 1e-9);
    expectPointNear(transformPoint(A, Q3), P3, 1e-9);
}

TEST(AlignTriangles, DifferentShapesKeepTheSecondAttemptsRigidMap) {
    // Side 1-2 is 10 long in P but 1 in Q. A rigid map keeps lengths, so the errors at its two
    // ends add up to at least 9 and the worst is at least 4.5.
    const Point3d P1{0, 0, 0}, P2{10, 0, 0}, P3{0, 1, 0};
    const Point3d Q1{0, 0, 0}, Q2{1, 0, 0}, Q3{0, 10, 0};
    double M[16];
    alignTrianglesColumnMajor(M, P1, P2, P3, Q1, Q2, Q3);
    double worst = 0;
    for (const auto& [q, p] : {std::pair{Q1, P1}, std::pair{Q2, P2}, std::pair{Q3, P3}}) {
        const Point3d d = applyColumnMajor(M, q);
        worst = std::max(worst, std::hypot(d.x - p.x, d.y - p.y, d.z - p.z));
    }
    EXPECT_GT(worst, 0.3);
    // Still a rigid map: orthonormal columns.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // Dot product of columns a and b, each starting at 4 times its index; the bottom row
            // is left out.
            const double d =
                M[4 * a] * M[4 * b] + M[4 * a + 1] * M[4 * b + 1] + M[4 * a + 2] * M[4 * b + 2];
            EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-9);
        }
}

TEST(PrintPoint, LabelAndPaddedCoordinates) {
    EXPECT_EQ(capturedStdout([] {
                  printPoint("C", Point3d{1.5, 2, 3});
              }),
              "C(   1.5,     2,     3)\n");
    // A null label prints as nothing. Each coordinate is padded to six characters, which " -2.25"
    // and " 1e+07" fill.
    EXPECT_EQ(capturedStdout([] {
                  printPoint(nullptr, Point3d{1, -2.25, 1e7});
              }),
              "(     1, -2.25, 1e+07)\n");
    // Streaming a null char pointer can set the bad bit of std::cout and silence all later output.
    EXPECT_TRUE(std::cout.good());
}

}  // namespace
