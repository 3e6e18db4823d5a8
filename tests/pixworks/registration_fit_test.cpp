/*
 * Checks the affine least-squares fit, the point mappings and the double-to-integer truncation
 * against results known in advance. For the fits, a known map is applied to a fixed spread of
 * points, and the fit must recover its matrix within a tolerance. Degenerate or mismatched input
 * must instead give an exact identity or an exception. The mapping and truncation tests use values
 * that floating point holds exactly, so they compare without a tolerance.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "affine_fit_2d.h"
#include "point_transforms.h"
#include "registration_scene.h"
#include "transform_compose.h"
#include "truncate_toward_zero.h"

namespace {

// Flattens the matrix for comparison as a vector, so a wrong element count fails as well as a
// wrong value.
std::vector<float> elements(const Matrix<float>& m) {
    return std::vector<float>(m.data, m.data + m.getSize());
}

// The shape is asserted first because the loop reads nine elements; a failed assertion leaves this
// helper, not the calling test.
void expectNear(const Matrix<float>& m, const Matrix<float>& expected, float tolerance) {
    ASSERT_EQ(m.rows, 3);
    ASSERT_EQ(m.cols, 3);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(m.data[k], expected.data[k], tolerance) << "element " << k;
}

std::vector<Point2f> mapped(const AffineMap& map, const std::vector<Point2f>& points) {
    std::vector<Point2f> out;
    for (const Point2f& p : points) out.push_back(map.apply(p));
    return out;
}

// The points are not on one line, so they determine an affine map. Their even number forms three
// whole pairs for the pair fit, with none dropped.
const std::vector<Point2f> kSpread = {{10, 20},   {300, 40}, {150, 400},
                                      {620, 470}, {40, 300}, {500, 100}};

TEST(FitAffine2D, FitsFirstListOntoSecond) {
    // The six numbers are the first two rows: x' = 1.2x + 0.3y - 15 and y' = -0.2x + 0.9y + 40, so
    // (10, 20) goes to (3, 56).
    const AffineMap shear{{1.2, 0.3, -15, -0.2, 0.9, 40}};
    struct Case {
        const char* name;
        std::vector<Point2f> a, b;
        Matrix<float> expected;
        float tolerance;
    } cases[] = {
        {"points onto themselves", kSpread, kSpread, identityMatrixF(3), 1e-4f},
        {"exact affine map", kSpread, mapped(shear, kSpread), shear.matrix(), 2e-3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<float> m;
        fitAffine2D(c.a, c.b, m);
        expectNear(m, c.expected, c.tolerance);
    }
}

TEST(FitAffine2D, DegenerateListsGiveExactlyTheIdentity) {
    // None of these lists determines six unknowns: points on y = 0 say nothing about the y
    // coefficients, and two points give only four equations.
    struct Case {
        const char* name;
        std::vector<Point2f> a, b;
    } cases[] = {
        {"empty", {}, {}},
        {"on y = 0", {{0, 0}, {1, 0}, {2, 0}}, {{5, 7}, {-3, 2}, {8, 8}}},
        {"two points", {{1, 2}, {30, 4}}, {{3, 3}, {9, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with the wrong shape, so the nine identity elements expected below also show that
        // the fit resizes its output.
        Matrix<float> m(2, 2);
        fitAffine2D(c.a, c.b, m);
        EXPECT_EQ(elements(m), elements(identityMatrixF(3)));
    }
}

TEST(FitAffine2D, UnequalLengthsThrowAndLeaveTheMatrixUntouched) {
    // The marker 7 and the four elements expected at the end show that the lengths are checked
    // before the output is resized or written.
    Matrix<float> m(2, 2);
    m.data[0] = 7.0f;
    try {
        fitAffine2D({{1, 2}, {3, 4}}, {{1, 2}}, m);
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "a.size()!=b.size()");
    }
    EXPECT_EQ(elements(m), (std::vector<float>{7, 0, 0, 0}));
}

TEST(ExpandPointPairs, AddsTheMirrorPointOfEachPair) {
    // The point put between a pair is its midpoint plus half the difference, with the components
    // swapped and negated. For (1, 1) and (1, 3) the midpoint is (1, 2) and the half difference
    // (0, 1), which becomes (-1, 0) and gives (0, 2). On the diagonal pair it falls on the first
    // point.
    struct Case {
        const char* name;
        std::vector<Point2f> in;
        std::vector<Point2f> out;
    } cases[] = {
        {"no point", {}, {}},
        {"one point", {{4, 5}}, {}},
        {"pair on the x axis", {{0, 0}, {2, 0}}, {{0, 0}, {1, -1}, {2, 0}}},
        {"diagonal pair", {{0, 0}, {2, 2}}, {{0, 0}, {0, 0}, {2, 2}}},
        {"odd last point dropped",
         {{0, 0}, {2, 0}, {1, 1}, {1, 3}, {9, 9}},
         {{0, 0}, {1, -1}, {2, 0}, {1, 1}, {0, 2}, {1, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point2f> out = expandPointPairs(c.in);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t k = 0; k < out.size(); ++k) {
            EXPECT_EQ(out[k].x, c.out[k].x) << k;
            EXPECT_EQ(out[k].y, c.out[k].y) << k;
        }
    }
}

TEST(FitAffinePairs, FitsTheExpandedListsOfAScaleAndShift) {
    // The mirror point follows a uniform scale and a shift exactly.
    const AffineMap scaleShift{{2, 0, 3, 0, 2, -1}};
    Matrix<float> m;
    // Swapping components commutes with a uniform scale but not with a general map, so the shear
    // used above would not be recovered exactly here. Pair (0, 0), (2, 0) has mirror point (1,
    // -1), which maps to (5, -3), the mirror point of the mapped pair.
    fitAffinePairs(kSpread, mapped(scaleShift, kSpread), m);
    expectNear(m, scaleShift.matrix(), 1e-3f);
}

TEST(TransformPoints, MapsEachPointByTheFirstTwoRows) {
    Matrix<float> m = AffineMap{{0.5, -1, 3, 2, 0.25, -4}}.matrix();
    const std::vector<Point2f> p = {{2, 4}, {-1, 8}};
    struct Case {
        const char* name;
        float thirdRow[3];
    } cases[] = {{"affine third row", {0, 0, 1}}, {"arbitrary third row", {7, -3, 100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces only the third row. The same results are expected for 7, -3, 100, so there is
        // no division by a homogeneous coordinate.
        for (int k = 0; k < 3; ++k) m.data[6 + k] = c.thirdRow[k];
        const std::vector<Point2f> out = transformPoints(m, p);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].x, 0.5f * 2 - 4 + 3);
        EXPECT_EQ(out[0].y, 2.0f * 2 + 1 - 4);
        EXPECT_EQ(out[1].x, -0.5f - 8 + 3);
        EXPECT_EQ(out[1].y, -2.0f + 2 - 4);
    }
    EXPECT_TRUE(transformPoints(m, {}).empty());
    const std::vector<Point2f> same = transformPoints(identityMatrixF(3), p);
    EXPECT_EQ(same[1].x, -1.0f);
    EXPECT_EQ(same[1].y, 8.0f);
}

TEST(TransformPoints, RefusesMatricesOfTheWrongShape) {
    // Two rows and three columns are the least the affine mapping needs, so 2 by 3 passes. The
    // homogeneous version also reads the third row and refuses that shape.
    EXPECT_THROW(transformPoints(Matrix<float>(), {{1, 1}}), const char*);
    EXPECT_THROW(transformPoints(Matrix<float>(1, 3), {{1, 1}}), const char*);
    EXPECT_THROW(transformPoints(Matrix<float>(3, 2), {{1, 1}}), const char*);
    EXPECT_NO_THROW(transformPoints(Matrix<float>(2, 3), {{1, 1}}));
    EXPECT_THROW(transformPointsHomogeneous(Matrix<float>(2, 3), {{1, 1}}), const char*);
}

TEST(TransformPointsHomogeneous, MultipliesByTheFullMatrix) {
    const std::vector<Point3f> unit = transformPointsHomogeneous(identityMatrixF(3), {{3, -2}});
    ASSERT_EQ(unit.size(), 1u);
    EXPECT_EQ(unit[0].x, 3.0f);
    EXPECT_EQ(unit[0].y, -2.0f);
    EXPECT_EQ(unit[0].z, 1.0f);
    Matrix<float> m = identityMatrixF(3);
    // The third coordinate is returned undivided: 0.5 * 4 + 2 * 1 + 3 = 7.
    m.data[6] = 0.5f;
    m.data[7] = 2.0f;
    m.data[8] = 3.0f;
    EXPECT_EQ(transformPointsHomogeneous(m, {{4, 1}})[0].z, 0.5f * 4 + 2 + 3);
}

TEST(TruncateTowardZero, TruncatesOrGivesTheFixedNegativeValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // Converting a double outside the int32_t range is undefined in C++, so such values need a
    // fixed answer. The limits are tighter than the type's: 2147483647 would fit but is refused,
    // while 2147483520, which is 2^31 - 128, passes.
    struct Case {
        const char* name;
        double value;
        int32_t expected;
    } cases[] = {
        {"positive", 2.99, 2},
        {"negative", -2.99, -2},
        {"small negative", -0.5, 0},
        {"largest float below 2^31", 2147483520.0, 2147483520},
        {"most negative float above -2^31", -2147483520.0, -2147483520},
        {"2^31 - 1", 2147483647.0, kUntruncatable},
        {"-2^31", -2147483648.0, kUntruncatable},
        {"too large", 3e9, kUntruncatable},
        {"too small", -1e20, kUntruncatable},
        {"infinite", inf, kUntruncatable},
        {"negative infinite", -inf, kUntruncatable},
        {"not a number", std::nan(""), kUntruncatable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t r = truncateTowardZero(c.value);
        EXPECT_EQ(r, c.expected);
        EXPECT_GT(r, INT_MIN);  // r - 1 stays in range
        EXPECT_LT(r, INT_MAX);  // r + 1 stays in range
    }
    // The fixed value is negative, so a check for results below zero catches it, along with
    // ordinary negative results such as -2.
    EXPECT_LT(kUntruncatable, 0);
    EXPECT_EQ(truncateTowardZero(std::nanf("")), kUntruncatable);
}

}  // namespace
