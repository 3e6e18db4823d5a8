// RQ rotation factor and the polynomial sample fits.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry_test_support.h"
#include "matrix_algebra.h"
#include "rq_rotation.h"
#include "sample_fits.h"
#include "transform_compose.h"

namespace {

using geometry_test::capturedStdout;
using geometry_test::expectMatrixNear;
using geometry_test::matrixOf;

// Checks the RQ factor and the sample fits by going backwards: a known rotation or polynomial is
// turned into input, and the code under test must return it. Rotations are composed as Rz Ry Rx,
// optionally multiplied from the left by an upper triangular K, and then factored. Random matrices
// have no known answer, so there the properties of the two factors are checked instead. The fits
// get samples of a known curve, and their coefficients and printed text are compared.
Matrix<double> rotation(double a, double b, double c) {
    const Matrix<double> Rz =
        matrixOf(3, 3, {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1});
    const Matrix<double> Ry =
        matrixOf(3, 3, {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)});
    const Matrix<double> Rx =
        matrixOf(3, 3, {1, 0, 0, 0, std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c)});
    return multiply(Rz, multiply(Ry, Rx));
}

TEST(RqRotationFactor, RecoversTheRotationOfKTimesR) {
    // The positive diagonal matters: it makes the split into triangular factor and rotation
    // unique, so R can be expected back exactly and not up to signs.
    const Matrix<double> K = matrixOf(3, 3, {800, 2, 320, 0, 790, 240, 0, 0, 1});
    struct Case {
        const char* name;
        double a, b, c;
    };
    const Case cases[] = {
        {"identity", 0, 0, 0},
        {"small", 0.1, -0.2, 0.3},
        {"large", 2.5, 1.2, -2.9},
        {"half turn about z", M_PI, 0, 0},
        {"half turn about x", 0, 0, M_PI},
        {"mixed", -1.9, -0.7, 2.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix<double> R = rotation(c.a, c.b, c.c);
        // A rotation is its own factor, with the identity as the triangular part.
        expectMatrixNear(rqRotationFactor(R), R, 1e-9);
        Matrix<double> KR = multiply(K, R);
        expectMatrixNear(rqRotationFactor(KR), R, 1e-9);
        Matrix<double> P(3, 4);  // a camera matrix: only the 3 x 3 block counts
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) P.at(r, k) = KR.at(r, k);
        // Would disturb the result if the fourth column were read.
        P.at(0, 3) = 99;
        expectMatrixNear(rqRotationFactor(P), R, 1e-9);
    }
}

TEST(RqRotationFactor, TriangularFactorHasANonNegativeDiagonalHead) {
    std::mt19937 engine(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 100; ++k) {
        Matrix<double> M(3, 3);
        for (int i = 0; i < 9; ++i) M.data[i] = u(engine);
        const Matrix<double> Q = rqRotationFactor(M);
        // transpose() works in place, so Q is copied first.
        Matrix<double> Qt = Q;
        Qt.transpose();
        expectMatrixNear(multiply(Q, Qt), identityMatrix(3), 1e-12);
        // Q is orthonormal, so multiplying M = R Q by its transpose leaves R. R(2, 2) has no sign
        // check: the diagonal's product equals det M times det Q, so with the first two entries
        // non-negative a negative product can only show there.
        const Matrix<double> R = multiply(M, Qt);  // M = R Q
        EXPECT_NEAR(R.at(1, 0), 0, 1e-12);
        EXPECT_NEAR(R.at(2, 0), 0, 1e-12);
        EXPECT_NEAR(R.at(2, 1), 0, 1e-12);
        EXPECT_GE(R.at(0, 0), -1e-12);
        EXPECT_GE(R.at(1, 1), -1e-12);
    }
}

TEST(RqRotationFactor, ZeroLastRowEntriesGiveAZeroFirstRotation) {
    // The last two entries of the bottom row are both 0, so normalising that pair would divide 0
    // by 0; the test asks only that no NaN results.
    const Matrix<double> M = matrixOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 0, 0});
    const Matrix<double> Q = rqRotationFactor(M);
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(std::isnan(Q.data[i]));
    EXPECT_TRUE(geometry_test::startsWith(
        geometry_test::thrownText([] { rqRotationFactor(Matrix<double>(2, 3)); }),
        "rqRotationFactor:"));
}

TEST(SampleFits, RecoverPolynomialsAndPrintThem) {
    std::vector<float> cubic, constant(7, 2.5f);
    const int N = 12;
    for (int i = 0; i < N; ++i) {
        // The fit must place sample i at i / N, not i / (N - 1). With the latter, the slope -2
        // would come back as -2 * 11 / 12, about -1.83.
        const double t = i * (1.0 / N);
        cubic.push_back(static_cast<float>(1.5 - 2 * t + 0.5 * t * t + 3 * t * t * t));
    }
    float c[4];
    const std::string out = capturedStdout([&] { fitCubicSamples(cubic, c); });
    EXPECT_EQ(out.rfind("res\n", 0), 0u);
    EXPECT_NEAR(c[0], 1.5, 1e-4);
    EXPECT_NEAR(c[1], -2, 1e-3);
    EXPECT_NEAR(c[2], 0.5, 1e-3);
    EXPECT_NEAR(c[3], 3, 1e-3);

    float q[3];
    const std::string printed = capturedStdout([&] { fitQuadraticSamples(constant, q); });
    EXPECT_NEAR(q[0], 2.5, 1e-5);
    EXPECT_NEAR(q[1], 0, 1e-4);
    EXPECT_NEAR(q[2], 0, 1e-4);
    EXPECT_EQ(printed.rfind("res\n            2.5\n", 0), 0u);
}

TEST(SampleFits, NoSamplesGiveZeros) {
    // The 9s show that an empty input really writes zeros and does not just return.
    float c[4] = {9, 9, 9, 9}, q[3] = {9, 9, 9};
    capturedStdout([&] {
        fitCubicSamples({}, c);
        fitQuadraticSamples({}, q);
    });
    for (float v : c) EXPECT_EQ(v, 0.0f);
    for (float v : q) EXPECT_EQ(v, 0.0f);
}

}  // namespace
