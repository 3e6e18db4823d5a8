#include "exact_predicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using Wide = __int128;

int sign(Wide v) { return (v > 0) - (v < 0); }

// v * 2^scale as an integer; the cases below keep every coordinate a
// multiple of 2^-scale and small enough for the products to fit.
Wide scaled(double v, int scale) {
    const double s = std::ldexp(v, scale);
    EXPECT_EQ(s, std::trunc(s)) << v;
    return Wide(s);
}

int orientationReference(double ax, double ay, double bx, double by, double cx, double cy,
                         int scale) {
    const Wide x0 = scaled(ax, scale), y0 = scaled(ay, scale);
    return sign((scaled(bx, scale) - x0) * (scaled(cy, scale) - y0) -
                (scaled(cx, scale) - x0) * (scaled(by, scale) - y0));
}

int planeSideReference(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d,
                       int scale) {
    auto diff = [&](double p, double q) { return scaled(p, scale) - scaled(q, scale); };
    const Wide ax = diff(a.x, d.x), ay = diff(a.y, d.y), az = diff(a.z, d.z);
    const Wide bx = diff(b.x, d.x), by = diff(b.y, d.y), bz = diff(b.z, d.z);
    const Wide cx = diff(c.x, d.x), cy = diff(c.y, d.y), cz = diff(c.z, d.z);
    return sign(az * (bx * cy - by * cx) + bz * (cx * ay - cy * ax) + cz * (ax * by - ay * bx));
}

int longDoubleOrientation(double ax, double ay, double bx, double by, double cx, double cy) {
    using L = long double;
    const L v = (L(bx) - ax) * (L(cy) - ay) - (L(cx) - ax) * (L(by) - ay);
    return (v > 0) - (v < 0);
}

int longDoublePlaneSide(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d) {
    using L = long double;
    const L ax = L(a.x) - d.x, ay = L(a.y) - d.y, az = L(a.z) - d.z;
    const L bx = L(b.x) - d.x, by = L(b.y) - d.y, bz = L(b.z) - d.z;
    const L cx = L(c.x) - d.x, cy = L(c.y) - d.y, cz = L(c.z) - d.z;
    const L v = az * (bx * cy - by * cx) + bz * (cx * ay - cy * ax) + cz * (ax * by - ay * bx);
    return (v > 0) - (v < 0);
}

Point3d lifted(double x, double y) { return Point3d{x, y, x * x + y * y}; }

TEST(ExactPredicates, SignsOfPlainCases) {
    struct Case {
        std::string name;
        double ax, ay, bx, by, cx, cy;
        int expected;
    };
    const Case cases[] = {
        {"left turn", 0, 0, 1, 0, 0, 1, 1},
        {"right turn", 0, 0, 0, 1, 1, 0, -1},
        {"on one line, not representable as a product", 0.5, 0.5, 12, 12, 24, 24, 0},
        {"a repeated point", 3, 4, 3, 4, 7, -1, 0},
        {"far from the origin, one unit off the line", 1e15, 1e15, 1e15 + 2, 1e15 + 2, 1e15 + 4,
         1e15 + 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orientationSign(c.ax, c.ay, c.bx, c.by, c.cx, c.cy), c.expected);
    }
    // (0, 0), (4, 0), (0, 4) on the circle through (4, 4): on, inside and outside it.
    const Point3d a = lifted(0, 0), b = lifted(4, 0), c = lifted(0, 4);
    EXPECT_EQ(planeSideSign(a, b, c, lifted(4, 4)), 0);
    EXPECT_EQ(planeSideSign(a, b, c, lifted(1, 1)), 1);
    EXPECT_EQ(planeSideSign(a, b, c, lifted(5, 5)), -1);
    EXPECT_EQ(planeSideSign(a, c, b, lifted(1, 1)), -1);  // a clockwise triple turns it round
}

// Points a few units in the last place off the line through (0.5, 0.5) and
// (24, 24), where neither double nor long double evaluation is reliable.
TEST(ExactPredicates, OrientationNearALineMatchesIntegerArithmetic) {
    std::mt19937 rng(1);
    auto near = [&](double v, double unit) { return v + double(rng() % 64) * unit; };
    int longDoubleWrong = 0;
    for (int trial = 0; trial < 100000; ++trial) {
        const double ax = near(0.5, 0x1p-53), ay = near(0.5, 0x1p-53);
        const double bx = near(12, 0x1p-49), by = near(12, 0x1p-49);
        const double cx = near(24, 0x1p-49), cy = near(24, 0x1p-49);
        const int expected = orientationReference(ax, ay, bx, by, cx, cy, 53);
        ASSERT_EQ(orientationSign(ax, ay, bx, by, cx, cy), expected) << "trial " << trial;
        longDoubleWrong += longDoubleOrientation(ax, ay, bx, by, cx, cy) != expected;
    }
    EXPECT_GT(longDoubleWrong, 0) << "the cases are too easy to tell";
}

// Lattice points of the circle of radius 25 about (2^26, 2^26), moved by
// steps of 2^-20 and lifted in double: nearly cocircular, often exactly.
TEST(ExactPredicates, PlaneSideNearACircleMatchesIntegerArithmetic) {
    const int onCircle[][2] = {{0, 25}, {7, 24},  {15, 20},   {20, 15}, {24, 7},
                               {25, 0}, {-7, 24}, {-15, -20}, {24, -7}};
    std::mt19937 rng(2);
    int longDoubleWrong = 0, zeros = 0;
    for (int trial = 0; trial < 100000; ++trial) {
        Point3d p[4];
        for (Point3d& q : p) {
            const int* c = onCircle[rng() % 9];
            const double step = 0x1p-20;
            q = lifted(0x1p26 + c[0] + (int(rng() % 3) - 1) * step,
                       0x1p26 + c[1] + (int(rng() % 3) - 1) * step);
        }
        const int expected = planeSideReference(p[0], p[1], p[2], p[3], 20);
        ASSERT_EQ(planeSideSign(p[0], p[1], p[2], p[3]), expected) << "trial " << trial;
        longDoubleWrong += longDoublePlaneSide(p[0], p[1], p[2], p[3]) != expected;
        zeros += expected == 0;
    }
    EXPECT_GT(longDoubleWrong, 0) << "the cases are too easy to tell";
    EXPECT_GT(zeros, 0);
}

}  // namespace
