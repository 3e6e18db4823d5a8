// The small solvers of the core: least-squares ray intersection, the
// calibration fits and orthonormalisation helpers, and camera matrix
// estimation and decomposition.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "camera_matrix.h"
#include "correction_fits.h"
#include "matrix_algebra.h"
#include "nearest_rotation.h"
#include "plane_fits.h"
#include "pose_matrices.h"
#include "ray_intersection.h"
#include "recon_test_support.h"
#include "svd_solvers.h"
#include "transform_compose.h"

namespace {

using geometry_test::expectMatrixNear;
using geometry_test::expectPointNear;
using geometry_test::matrixOf;
using recon_test::capturedStdout;
using recon_test::ReconState;
using recon_test::thrownText;

// Runs the small solvers on inputs built from a known answer, such as rays through one point, a
// rotation scaled by two or a camera matrix composed from chosen intrinsics, and compares what
// comes back within a tolerance. The rotations come from turning a 4 x 4 identity and cutting out
// its rotation part; cameraMatrix joins one with intrinsics and a centre for the estimation and
// decomposition tests. Refused input is checked through the thrown text. The camera estimate in
// pixels also needs a live ReconState, which supplies the image height.
Matrix<double> rotation(double angle, double x, double y, double z) {
    Matrix<double> R = identityMatrix(4);
    rotate3D(R, angle, x, y, z);
    return poseRotation(R);
}

// The skew pair shows what "intersection" means here: the x axis and a line along y through (1, 0,
// 5) come closest at (1, 0, 0) and (1, 0, 5), and the result is the midpoint (1, 0, 2.5).
TEST(IntersectRays, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<Point3d> origins, directions;
        Point3d expected;
        // A negative tolerance marks a row that must throw; its expected point is not looked at.
        double tolerance;
    };
    // One third is the centroid coordinate of the origins in the row "parallel, not along an
    // axis". All points with x = y, z = 0 fit those rays equally well, so the position along that
    // line hangs on rounding and the row allows 0.05.
    const double third = 1.0 / 3.0;
    const Case cases[] = {
        {"no ray", {}, {}, {0, 0, 0}, 0.0},
        {"one ray", {{5, 5, 5}}, {{1, 0, 0}}, {0, 0, 0}, 0.0},
        {"two rays that meet", {{0, 0, 0}, {2, 0, 0}}, {{1, 1, 0}, {-1, 1, 0}}, {1, 1, 0}, 1e-6},
        {"two skew rays", {{0, 0, 0}, {1, 0, 5}}, {{1, 0, 0}, {0, 1, 0}}, {1, 0, 2.5}, 1e-9},
        {"lengths and signs do not matter",
         {{0, 0, 0}, {1, 0, 5}},
         {{-7, 0, 0}, {0, 0.01, 0}},
         {1, 0, 2.5},
         1e-6},
        // Exactly singular: the identity stands in for the inverse, the
        // result is the sum of the origins projected along z.
        {"parallel along an axis",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
         {1, 1, 0},
         0.0},
        // The rounded unit direction keeps A just invertible.
        {"parallel, not along an axis",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}},
         {third, third, 0},
         0.05},
        {"fewer origins than directions", {{0, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {0, 0, 0}, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tolerance < 0) {
            EXPECT_EQ(thrownText([&] { intersectRays(c.origins, c.directions); }),
                      "intersectRays: fewer origins than directions");
            continue;
        }
        expectPointNear(intersectRays(c.origins, c.directions), c.expected, c.tolerance);
    }
}

TEST(IntersectRays, ManyRaysThroughOnePoint) {
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> spread(-5.0, 5.0);
    const Point3d target{1.5, -2.0, 7.25};
    std::vector<Point3d> origins, directions;
    for (int i = 0; i < 30; ++i) {
        const Point3d o{spread(engine), spread(engine), spread(engine)};
        // Odd rays point away from the target at three times the distance, even ones towards it at
        // half, so neither sign nor length of a direction may shift the result.
        const double scale = i % 2 ? -3.0 : 0.5;
        origins.push_back(o);
        directions.push_back(
            Point3d{scale * (target.x - o.x), scale * (target.y - o.y), scale * (target.z - o.z)});
    }
    expectPointNear(intersectRays(origins, directions), target, 1e-6);
}

TEST(CalibrationHelpers, NearestRotation) {
    const Matrix<double> R = multiply(rotation(0.7, 1, 2, 3), rotation(-0.3, 0, 1, 0));
    // The rotation nearest to 2R is R itself, so a uniform scale has to vanish completely.
    Matrix<double> twice(R);
    twice *= 2.0;
    expectMatrixNear(nearestRotationIterative(R), R, 1e-12);
    expectMatrixNear(nearestRotationIterative(twice), R, 1e-9);
    expectMatrixNear(nearestRotationSvd(twice), R, 1e-12);
    Matrix<double> bent(R);
    // One changed element breaks orthogonality. The nearest rotation has no handy closed form to
    // compare with, so the test checks that the result times its transpose is the identity.
    bent.at(0, 1) += 0.01;
    const Matrix<double> fixed = nearestRotationSvd(bent);
    Matrix<double> t(fixed);
    t.transpose();
    expectMatrixNear(multiply(fixed, t), identityMatrix(3), 1e-12);
    // A singular 3 x 3 steps to (M + I) / 2 and on towards I.
    expectMatrixNear(nearestRotationIterative(Matrix<double>(3, 3)), identityMatrix(3), 1e-6);
}

TEST(CalibrationHelpers, CorrectionFits) {
    std::vector<double> x, same, cubic;
    for (int i = 0; i < 40; ++i) {
        const double r = i / 20.0;
        x.push_back(r);
        same.push_back(r);
        // The model is y = r (1 + k1 r^2 + k2 r^4 + k3 r^6) with r from 0 to 1.95, so the fit has
        // to return the three coefficients written here.
        cubic.push_back(r * (1 + 0.02 * r * r - 0.003 * std::pow(r, 4) + 0.0004 * std::pow(r, 6)));
    }
    for (double sign : {1.0, -1.0}) {
        std::vector<double> xs(x);
        for (double& v : xs) v *= sign;
        // Starting at 1 shows that the fit really writes its outputs: for y = x both coefficients
        // must be exactly 0, on the negative side too.
        double k1 = 1, k2 = 1;
        fitCorrection2(xs, xs, k1, k2);
        EXPECT_EQ(k1, 0.0);
        EXPECT_EQ(k2, 0.0);
    }
    double k1, k2, k3;
    fitCorrection3(x, cubic, k1, k2, k3);
    EXPECT_NEAR(k1, 0.02, 1e-8);
    EXPECT_NEAR(k2, -0.003, 1e-8);
    EXPECT_NEAR(k3, 0.0004, 1e-8);
    const std::string out = capturedStdout([] { testCorrectionFit(100, 0.05, -0.01); });
    EXPECT_EQ(out, "           0.05 corr0\n          -0.01 corr1\n");
    // Three y values face 40 x samples; the sizes must be checked before y is indexed by the x
    // count.
    EXPECT_EQ(thrownText([&] { fitCorrection2(x, std::vector<double>(3), k1, k2); }),
              "fitCorrection: fewer y than x samples");
}

TEST(CalibrationHelpers, PlaneThroughThreePoints) {
    double a = 7, b = 7, c = 7, d = 7, s = 7;
    // The plane is scaled so that d is 1: -x - y - z + 1 = 0 holds at all three points. The last
    // output is one over the length of the normal (-1, -1, -1), hence 1 / sqrt(3).
    ASSERT_TRUE(planeThroughPoints({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, a, b, c, d, s));
    EXPECT_DOUBLE_EQ(a, -1.0);
    EXPECT_DOUBLE_EQ(b, -1.0);
    EXPECT_DOUBLE_EQ(c, -1.0);
    EXPECT_EQ(d, 1.0);
    EXPECT_DOUBLE_EQ(s, 1.0 / std::sqrt(3.0));
    // The three points span z = 0, which contains the origin. Such a plane has a zero constant
    // term and cannot be scaled to d = 1, so the call returns false and must leave its outputs
    // alone.
    double untouched[5] = {7, 7, 7, 7, 7};
    EXPECT_FALSE(planeThroughPoints({1, 0, 0}, {0, 1, 0}, {1, 1, 0}, untouched[0], untouched[1],
                                    untouched[2], untouched[3], untouched[4]));
    // Here the points are not collinear either, but the first two lie on a line through the
    // origin, so the plane again contains it.
    EXPECT_FALSE(planeThroughPoints({1, 1, 1}, {2, 2, 2}, {0, 5, 1}, untouched[0], untouched[1],
                                    untouched[2], untouched[3], untouched[4]));
    for (double v : untouched) EXPECT_EQ(v, 7.0);
}

// K R [I | -C] for a camera at C with the given rotation and intrinsics.
Matrix<double> cameraMatrix(const Matrix<double>& K, const Matrix<double>& R, const Point3d& C) {
    // Starting from the identity leaves the fourth row at 0 0 0 1, which makes P a full 4 x 4
    // matrix.
    Matrix<double> P = identityMatrix(4);
    const Matrix<double> KR = multiply(K, R);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) P.at(r, c) = KR.at(r, c);
        // The last column is -KR C, so the centre C itself maps to the zero vector.
        P.at(r, 3) = -(KR.at(r, 0) * C.x + KR.at(r, 1) * C.y + KR.at(r, 2) * C.z);
    }
    return P;
}

TEST(CameraMatrix, DirectLinearEstimateOnExactData) {
    const Matrix<double> K = matrixOf(3, 3, {500, 2, 320, 0, 480, 240, 0, 0, 1});
    // The centre lies 10 units back from points within 3 of the origin, which keeps the divisor w
    // below well away from zero.
    const Matrix<double> P = cameraMatrix(K, rotation(0.4, 0.2, 1, -0.3), Point3d{0.5, -1, -10});
    std::mt19937 engine(9);
    std::uniform_real_distribution<double> spread(-3.0, 3.0);
    const int N = 40;
    Matrix<double> X(3, N), x(2, N);
    std::vector<Point3d> points;
    std::vector<Point2f> image;
    for (int i = 0; i < N; ++i) {
        const Point3d p{spread(engine), spread(engine), spread(engine)};
        const double w = P.at(2, 0) * p.x + P.at(2, 1) * p.y + P.at(2, 2) * p.z + P.at(2, 3);
        const double u = (P.at(0, 0) * p.x + P.at(0, 1) * p.y + P.at(0, 2) * p.z + P.at(0, 3)) / w;
        const double v = (P.at(1, 0) * p.x + P.at(1, 1) * p.y + P.at(1, 2) * p.z + P.at(1, 3)) / w;
        X.at(0, i) = p.x;
        X.at(1, i) = p.y;
        X.at(2, i) = p.z;
        x.at(0, i) = u;
        x.at(1, i) = v;
        points.push_back(p);
        // These copies are rounded to float, which is why the estimate made from them gets a
        // looser tolerance than the one made from the double matrices.
        image.push_back(Point2f{static_cast<float>(u), static_cast<float>(v)});
    }
    const Matrix<double> E = estimateProjectionDLT(X, x);
    // A projection matrix is determined only up to a common factor, sign included. One element
    // fixes that factor and the others must then agree.
    const double factor = E.at(2, 3) / P.at(2, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(E.at(r, c), factor * P.at(r, c), 1e-9 * std::fabs(factor) * 600);
    // The homogeneous solution covers 12 elements; the fourth row is filled in as 0 0 0 1.
    EXPECT_EQ(E.at(3, 3), 1.0);
    EXPECT_EQ(E.at(3, 0), 0.0);
    // The normal equations are A^T A of the 2N x 12 system to the bit.
    Matrix<double> A(2 * N, 12);
    for (int i = 0; i < N; ++i) {
        const double X0 = X.at(0, i), Y0 = X.at(1, i), Z0 = X.at(2, i), u = x.at(0, i),
                     v = x.at(1, i);
        // Multiplying u = (row 0 . X) / (row 2 . X) by its denominator gives row 0 . X - u (row 2
        // . X) = 0, linear in the 12 unknowns. The odd row does the same with v and row 1.
        const double even[12] = {X0, Y0, Z0, 1, 0, 0, 0, 0, -u * X0, -u * Y0, -u * Z0, -u};
        const double odd[12] = {0, 0, 0, 0, X0, Y0, Z0, 1, -v * X0, -v * Y0, -v * Z0, -v};
        for (int c = 0; c < 12; ++c) {
            A.at(2 * i, c) = even[c];
            A.at(2 * i + 1, c) = odd[c];
        }
    }
    Matrix<double> At(A);
    At.transpose();
    std::vector<double> p;
    solveHomogeneous(multiply(At, A), p);
    // Exact equality also fixes the order of summation: adding the same products in another order
    // could change the last bits and fail here.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(E.data[k], p[k]) << k;

    // In pixels through the image height of the state: rows 0 and 1 scaled by H / 2.
    ReconState s(640, 480);
    // The state s has to stay alive across this call. With a height of 480, the scaling by H / 2
    // is by 240 and must be undone, since C is compared with P in pixels.
    const Matrix<double> C = estimateCameraMatrix(points, image);
    const double f = C.at(2, 3) / P.at(2, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(C.at(r, c), f * P.at(r, c), 1e-4 * std::fabs(f) * 600);
    EXPECT_EQ(thrownText([&] { estimateProjectionDLT(X, Matrix<double>(2, 3)); }),
              "estimateProjectionDLT: points must be 3 x N and image positions 2 x N");
}

TEST(CameraMatrix, QrWithAPositiveDiagonal) {
    // The determinant of A is 25. With a positive diagonal in R, Q must then have determinant +1,
    // so nothing is printed.
    const Matrix<double> A = matrixOf(3, 3, {-2, 1, 0, 0, -3, 1, 1, 0, 4});
    Matrix<double> Q, R;
    std::string out = capturedStdout([&] { qrPositiveDiagonal(A, Q, R); });
    expectMatrixNear(multiply(Q, R), A, 1e-12);
    // A QR factorisation is unique only up to the signs of the rows of R and columns of Q; a
    // non-negative diagonal settles them.
    for (int i = 0; i < 3; ++i) EXPECT_GE(R.at(i, i), 0.0);
    EXPECT_EQ(R.at(2, 0), 0.0);
    const double d = determinant(Q);
    EXPECT_NEAR(std::fabs(d), 1.0, 1e-12);
    EXPECT_EQ(out.empty(), std::fabs(d - 1) <= 1e-8) << out;
    // A reflection gives a Q of determinant -1: printed.
    const Matrix<double> flip = matrixOf(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, -1});
    out = capturedStdout([&] { qrPositiveDiagonal(flip, Q, R); });
    // The value is right-aligned in 15 columns, which with the label, the newline and the "q"
    // makes the 26 characters compared.
    EXPECT_EQ(out.substr(0, 26), "             -1 m_det(q)\nq");
    EXPECT_NE(out.find("\nr\n"), std::string::npos);
    EXPECT_NE(out.find("\nrc\n"), std::string::npos);
    EXPECT_EQ(thrownText([&] { qrPositiveDiagonal(Matrix<double>(2, 3), Q, R); }),
              "qrPositiveDiagonal: A must have at least as many rows as columns");
}

TEST(CameraMatrix, DecompositionGivesIntrinsicsRotationAndCentre) {
    const Matrix<double> K = matrixOf(3, 3, {510, 1.5, 318, 0, 505, 244, 0, 0, 1});
    const Matrix<double> R = multiply(rotation(1.1, 0.3, -1, 0.2), rotation(0.2, 1, 0, 0));
    const Point3d C{2.5, -0.75, 4.0};
    Matrix<double> P = cameraMatrix(K, R, C);
    // A common factor must not change the decomposition, so k is expected with its last element
    // back at 1, as in K.
    P *= 0.25;
    // The scaling also hit the corner of the fourth row, so it is put back to 1.
    P.at(3, 3) = 1.0;
    Matrix<double> rot, k;
    double centre[3];
    // The capture only keeps possible diagnostic output out of the test log.
    capturedStdout([&] { decomposeCameraMatrix(P, rot, k, centre); });
    expectMatrixNear(k, K, 1e-9);
    expectMatrixNear(rot, R, 1e-12);
    EXPECT_NEAR(centre[0], C.x, 1e-12);
    EXPECT_NEAR(centre[1], C.y, 1e-12);
    EXPECT_NEAR(centre[2], C.z, 1e-12);
}

}  // namespace
