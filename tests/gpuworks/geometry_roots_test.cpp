// Cubic, quartic and quintic real-root solvers and the scalar helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry_test_support.h"
#include "polynomial_roots.h"

namespace {

using geometry_test::capturedStdout;

// Feeds polynomials with known roots to the solvers and compares the count, order and values that
// come back. Coefficients go in ascending powers, so {-6, 11, -6, 1} is x^3 - 6x^2 + 11x - 6. With
// a zero leading coefficient the cubic and quartic solvers fall back to a lower degree, while the
// quintic solver refuses. Tolerances widen from 1e-12 for the cubic to 1e-7 for the quartic and
// 1e-6 for the roots left after deflation.
TEST(SolveCubic, RootCountsAndOrder) {
    struct Case {
        const char* name;
        double c[4];
        std::vector<double> roots;
    };
    // Double roots are left out of the expected lists: (x - 1)^2 (x + 2) gives -2 alone, and (x -
    // 1)^2 gives nothing.
    const Case cases[] = {
        {"three roots ascending", {-6, 11, -6, 1}, {1, 2, 3}},
        {"double root reported once", {2, -3, 0, 1}, {-2}},
        {"one real root", {-1, 0, 0, 1}, {1}},
        {"quadratic", {6, -5, 1, 0}, {2, 3}},
        {"quadratic double root", {1, -2, 1, 0}, {}},
        {"linear", {4, 2, 0, 0}, {-2}},
        {"constant", {5, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double roots[3];
        int count = -1;
        EXPECT_EQ(solveCubic(c.c, roots, &count), 0);
        // Ends the test before the loop, because a count that is too high would index past
        // c.roots.
        ASSERT_EQ(count, static_cast<int>(c.roots.size()));
        for (int i = 0; i < count; ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-12);
    }
}

TEST(SolveQuartic, RealAndComplexParts) {
    const double r2 = std::sqrt(0.5);
    struct Case {
        const char* name;
        double c[5];
        int count;
        double re[4], im[4];
    };
    // Real roots come first, then conjugate pairs with the positive imaginary part leading. For (x
    // - 1)^4 = 1, x - 1 is 1, -1, i or -i, hence 2, 0, 1 + i and 1 - i.
    const Case cases[] = {
        {"four real roots", {24, -50, 35, -10, 1}, 4, {4, 3, 2, 1}, {0, 0, 0, 0}},
        {"x^4 + 1", {1, 0, 0, 0, 1}, 0, {-r2, -r2, r2, r2}, {r2, -r2, r2, -r2}},
        {"x^4 - 1 (biquadratic)", {-1, 0, 0, 0, 1}, 2, {1, -1, 0, 0}, {0, 0, 1, -1}},
        {"(x^2 + 4)(x^2 - 1)", {-4, 0, 3, 0, 1}, 2, {1, -1, 0, 0}, {0, 0, 2, -2}},
        {"(x^2 + 1)(x^2 + 4)", {4, 0, 5, 0, 1}, 0, {0, 0, 0, 0}, {2, -2, 1, -1}},
        {"(x - 1)^4 - 1", {0, -4, 6, -4, 1}, 2, {2, 0, 1, 1}, {0, 0, 1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double re[4], im[4];
        int count = -1;
        EXPECT_EQ(solveQuartic(c.c, re, im, &count), 0);
        EXPECT_EQ(count, c.count);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(re[i], c.re[i], 1e-7) << i;
            EXPECT_NEAR(im[i], c.im[i], 1e-7) << i;
        }
    }
}

TEST(SolveQuartic, ZeroLeadingCoefficientSolvesTheCubicAndLeavesImaginaryParts) {
    const double c[5] = {-6, 11, -6, 1, 0};
    // Marker values: the 7s must survive, so a caller cannot read im after this fallback.
    double re[4] = {9, 9, 9, 9}, im[4] = {7, 7, 7, 7};
    int count = 0;
    solveQuartic(c, re, im, &count);
    EXPECT_EQ(count, 3);
    EXPECT_NEAR(re[0], 1, 1e-12);
    EXPECT_NEAR(re[2], 3, 1e-12);
    for (double v : im) EXPECT_EQ(v, 7);
}

TEST(SolveQuintic, NewtonRootThenTheDeflatedQuartic) {
    const double c[6] = {-120, 274, -225, 85, -15, 1};  // roots 1 .. 5
    double re[5], im[5];
    int count = 0;
    // Starting at 0, below the smallest root, Newton climbs towards 1; its first step lands at 120
    // / 274, about 0.44.
    const std::string out = capturedStdout([&] { solveQuintic(c, re, im, &count, 0.0); });
    EXPECT_EQ(out.rfind("\n Quintic!\n", 0), 0u);
    EXPECT_NE(out.find("!"), std::string::npos);
    ASSERT_EQ(count, 5);
    EXPECT_NEAR(re[0], 1, 1e-9);
    std::vector<double> rest(re + 1, re + 5);
    // The quartic does not return its real roots in ascending order, so they are sorted before the
    // comparison with 2 .. 5.
    std::sort(rest.begin(), rest.end());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rest[i], i + 2, 1e-6);
}

TEST(SolveQuintic, FailuresGiveCountZeroAndAnErrorLine) {
    struct Case {
        const char* name;
        double c[6];
        double start;
        const char* message;
    };
    // x^5 + 1 has slope 0 at 0, so no step can be taken. For x^5 - 4x + 4 the step from 0 gives 0
    // - 4 / -4 = 1 and the step from 1 gives 1 - 1 / 1 = 0, so only an iteration limit ends the
    // search.
    const Case cases[] = {
        {"not a quintic", {1, 2, 3, 4, 5, 0}, 0, "\n ERROR: NOT A QUINTIC EQUATION"},
        {"zero slope at the start", {1, 0, 0, 0, 0, 1}, 0, "\n ERROR: NO QUINTIC ROOT FOUND\n"},
        {"Newton cycle 0 <-> 1", {4, -4, 0, 0, 0, 1}, 0, "\n ERROR: NO QUINTIC ROOT FOUND\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double re[5], im[5];
        int count = -1;
        const std::string out = capturedStdout([&] { solveQuintic(c.c, re, im, &count, c.start); });
        EXPECT_EQ(count, 0);
        // Compares the tail only, which leaves room for other output before the error line.
        EXPECT_EQ(out.substr(out.size() - std::string(c.message).size()), c.message);
    }
}

TEST(ScalarHelpers, MinMaxSignAndCubeRoot) {
    EXPECT_EQ(minOf(1, 2), 1);
    EXPECT_EQ(maxOf(1, 2), 2);
    EXPECT_EQ(signOf(-3), -1);
    EXPECT_EQ(signOf(0.5), 1);
    EXPECT_EQ(signOf(0), 0);
    // NaN is neither above nor below zero and counts as zero here, as it does for cubeRoot.
    EXPECT_EQ(signOf(std::nan("")), 0);
    EXPECT_NEAR(cubeRoot(-8), -2, 1e-15);
    EXPECT_NEAR(cubeRoot(27), 3, 1e-14);
    EXPECT_EQ(cubeRoot(0), 0);
    EXPECT_EQ(cubeRoot(std::nan("")), 0);
}

}  // namespace
