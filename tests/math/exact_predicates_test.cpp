#include "exact_predicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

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

// x and y scaled by 2^scale, z by 2^zScale: the determinant only grows by a
// power of two.
int planeSideReference(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d,
                       int scale, int zScale) {
    auto diff = [&](double p, double q) { return scaled(p, scale) - scaled(q, scale); };
    auto zDiff = [&](double p, double q) { return scaled(p, zScale) - scaled(q, zScale); };
    const Wide ax = diff(a.x, d.x), ay = diff(a.y, d.y), az = zDiff(a.z, d.z);
    const Wide bx = diff(b.x, d.x), by = diff(b.y, d.y), bz = zDiff(b.z, d.z);
    const Wide cx = diff(c.x, d.x), cy = diff(c.y, d.y), cz = zDiff(c.z, d.z);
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
        const int expected = planeSideReference(p[0], p[1], p[2], p[3], 20, 20);
        ASSERT_EQ(planeSideSign(p[0], p[1], p[2], p[3]), expected) << "trial " << trial;
        longDoubleWrong += longDoublePlaneSide(p[0], p[1], p[2], p[3]) != expected;
        zeros += expected == 0;
    }
    EXPECT_GT(longDoubleWrong, 0) << "the cases are too easy to tell";
    EXPECT_GT(zeros, 0);
}

// Quadruples of a 16 x 16 lattice of points, lifted (four on a circle
// everywhere) or at heights of a few lattice units squared, at scales where
// every operation in double is exact, where the offset makes the heights
// round, and on integers whose products do not fit a double: the exact sums
// against integer arithmetic, ties included.
TEST(ExactPredicates, ExactSumsMatchIntegerArithmeticOnLattices) {
    struct Case {
        std::string name;
        double unit, offset;
        int scale, zScale;  // for the reference: x and y, z times 2^scale are integers
        bool weighted;
    };
    const Case cases[] = {
        {"integer grid", 1, 0, 0, 0, false},
        {"integer grid with weights", 1, 0, 0, 0, true},
        {"steps of 2^-30 far from the origin", 0x1p-30, 0x1p20, 30, 11, false},
        {"steps of 2^-200", 0x1p-200, 0, 200, 400, false},
        {"steps of 2^-200 with weights", 0x1p-200, 0, 200, 400, true},
        {"steps of 2^100", 0x1p100, 0, -100, -200, false},
        {"steps of 3 times 2^-7, offset", 3 * 0x1p-7, 1000, 7, 14, true},
        {"integer steps of 1001 far from the origin", 1001, 12345677, 0, 0, true},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto point = [&] {
            const double x = c.offset + double(rng() % 16) * c.unit;
            const double y = c.offset + double(rng() % 16) * c.unit;
            const double weight = c.weighted ? double(rng() % 3) * c.unit * c.unit : 0;
            return Point3d{x, y, x * x + y * y + weight};
        };
        int zeros = 0, collinear = 0;
        for (int trial = 0; trial < 20000; ++trial) {
            const Point3d a = point(), b = point(), p = point(), d = point();
            const int expected = planeSideReference(a, b, p, d, c.scale, c.zScale);
            ASSERT_EQ(exactPlaneSideSign(a, b, p, d), expected) << "trial " << trial;
            const int turn = orientationReference(a.x, a.y, b.x, b.y, p.x, p.y, c.scale);
            ASSERT_EQ(exactOrientationSign(a.x, a.y, b.x, b.y, p.x, p.y), turn)
                << "trial " << trial;
            zeros += expected == 0;
            collinear += turn == 0;
        }
        EXPECT_GT(zeros, 100);
        EXPECT_GT(collinear, 100);
    }
}

}  // namespace

namespace {

// x and y as a double and what a long double holds beyond it.
SplitPoint split(long double x, long double y, double z) {
    return SplitPoint{double(x), double(y), z, double(x - double(x)), double(y - double(y))};
}

// A set of split points' largest low part and the spans of its box.
struct SetSpans {
    double low, xy, z;
};
SetSpans spansOf(const std::vector<SplitPoint>& points) {
    double low = 0, lox = HUGE_VAL, hix = -HUGE_VAL, loy = HUGE_VAL, hiy = -HUGE_VAL,
           loz = HUGE_VAL, hiz = -HUGE_VAL;
    for (const SplitPoint& p : points) {
        low = std::fmax(low, std::fmax(std::fabs(p.xLow), std::fabs(p.yLow)));
        lox = std::fmin(lox, p.x);
        hix = std::fmax(hix, p.x);
        loy = std::fmin(loy, p.y);
        hiy = std::fmax(hiy, p.y);
        loz = std::fmin(loz, p.z);
        hiz = std::fmax(hiz, p.z);
    }
    return {low, std::fmax(hix - lox, hiy - loy), hiz - loz};
}

// The filters' allowance for a set of split points.
SplitAllowance allowanceFor(const std::vector<SplitPoint>& points) {
    const SetSpans spans = spansOf(points);
    return splitAllowance(spans.low, spans.xy, spans.z);
}

// Random sets: coordinates within `span` of `center` with low parts of up to
// `low` (without low parts every coordinate is a double), heights about z.
struct Spread {
    const char* name;
    long double center, span, low;
    double z;
};

long double keptCoordinate(const Spread& sp, long double v) {
    return sp.low > 0 ? v : (long double)double(v);
}

void addRandomPoints(const Spread& sp, std::mt19937_64& rng, int n, std::vector<SplitPoint>& set) {
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int i = 0; i < n; ++i) {
        auto coordinate = [&] {
            return keptCoordinate(sp, sp.center + sp.span * unit(rng) + sp.low * unit(rng));
        };
        const long double x = coordinate(), y = coordinate();
        set.push_back(split(x, y, sp.z * (1 + unit(rng))));
    }
}

// p - q in y or in x, low parts included.
double difference(const SplitPoint& p, const SplitPoint& q, bool inY) {
    return inY ? (p.y - q.y) + (p.yLow - q.yLow) : (p.x - q.x) + (p.xLow - q.xLow);
}

// Low parts decide: on the line or plane with the double parts alone, off it
// by 2^-60 or 2^-61 in the low part of one coordinate.
TEST(ExactPredicates, SplitPointsSignsWhereTheLowPartsDecide) {
    const long double e60 = std::ldexp(1.0L, -60), e61 = std::ldexp(1.0L, -61);
    struct OrientationCase {
        const char* name;
        long double cy;
        int expected;
    };
    const OrientationCase turns[] = {
        {"on the line", 2, 0}, {"low part above", 2 + e61, 1}, {"low part below", 2 - e61, -1}};
    for (const OrientationCase& c : turns) {
        SCOPED_TRACE(c.name);
        const SplitPoint a = split(0, 0, 0), b = split(1, 1, 0), p = split(2, c.cy, 0);
        EXPECT_EQ(orientationSign(a, b, p, allowanceFor({a, b, p})), c.expected);
        EXPECT_EQ(exactOrientationSign(a, b, p), c.expected);
    }
    // On the circle through the first three: the lifted points span the
    // plane z = 2x + 8; moving d's x by e in its low part puts d 2e below it.
    struct PlaneCase {
        const char* name;
        long double dx;
        int expected;
    };
    const PlaneCase sides[] = {
        {"on the plane", 1, 0}, {"low part right", 1 + e60, 1}, {"low part left", 1 - e60, -1}};
    for (const PlaneCase& c : sides) {
        SCOPED_TRACE(c.name);
        const SplitPoint a = split(4, 0, 16), b = split(1, 3, 10), q = split(-2, 0, 4);
        const SplitPoint d = split(c.dx, -3, 10);
        EXPECT_EQ(planeSideSign(a, b, q, d, allowanceFor({a, b, q, d})), c.expected);
        EXPECT_EQ(exactPlaneSideSign(a, b, q, d), c.expected);
    }
}

// Random turns of points on a fine grid (multiples of 2^-58 below 8, so that
// the integer reference fits 128 bits), near a line so that the filter
// often leaves the sign to the exact sums.
TEST(ExactPredicates, SplitPointsOrientationMatchesIntegerArithmetic) {
    std::mt19937_64 rng(61);
    const int scale = 58;
    auto fine = [&](long double lo, long double hi) {
        std::uniform_int_distribution<int64_t> steps(int64_t(std::ldexp(lo, scale)),
                                                     int64_t(std::ldexp(hi, scale)));
        return std::ldexp((long double)steps(rng), -scale);
    };
    auto wide = [&](long double v) { return Wide(std::ldexp(v, scale)); };
    for (int k = 0; k < 20000; ++k) {
        const long double ax = fine(0, 8), ay = fine(0, 8), bx = fine(0, 8), by = fine(0, 8);
        const long double t = fine(-1, 1);
        const long double cx = ax + t * (bx - ax), cy = ay + t * (by - ay) + fine(-1e-15, 1e-15);
        if (!(std::fabs(cx) < 8 && std::fabs(cy) < 8)) continue;
        // The reference takes the long double values as they are.
        const Wide ref = (wide(bx) - wide(ax)) * (wide(cy) - wide(ay)) -
                         (wide(by) - wide(ay)) * (wide(cx) - wide(ax));
        if (std::ldexp(cx, scale) != std::trunc(std::ldexp(cx, scale)) ||
            std::ldexp(cy, scale) != std::trunc(std::ldexp(cy, scale)))
            continue;
        const SplitPoint a = split(ax, ay, 0), b = split(bx, by, 0), c = split(cx, cy, 0);
        ASSERT_EQ(orientationSign(a, b, c, allowanceFor({a, b, c})), sign(ref)) << k;
    }
}

// The allowance made for a set covers the low parts' share that the
// filters' error bounds take for every tuple of its points, as the bounds
// evaluated it per call: sets of every spread, with low parts at most of
// the rounding of extended-precision values and none at all.
TEST(ExactPredicates, SplitAllowanceCoversEveryTupleOfItsSet) {
    std::mt19937_64 rng(73);
    const double eps = 4.0004 * 0x1p-53;
    // Low parts of up to `low` on coordinates within `span` of `center`;
    // at one place the double parts are all equal and only the low parts
    // differ.
    const Spread spreads[] = {{"frame", 320, 320, 1e-9L, 1e5},
                              {"far from the origin", 1e6, 64, 1e-9L, 1e12},
                              {"tiny span", 1, 1e-12L, 1e-20L, 1},
                              {"one place", 5, 0, 0x1p-58L, 3},
                              {"no low parts", 100, 100, 0, 1e4}};
    for (const Spread& sp : spreads) {
        SCOPED_TRACE(sp.name);
        std::vector<SplitPoint> set;
        addRandomPoints(sp, rng, 40, set);
        const SplitAllowance allowance = allowanceFor(set);
        double low = 0;
        for (const SplitPoint& p : set)
            low = std::fmax(low, std::fmax(std::fabs(p.xLow), std::fabs(p.yLow)));
        EXPECT_EQ(low == 0, sp.low == 0);
        const double eta = eps * low;
        const auto d = difference;
        for (int t = 0; t < 20000; ++t) {
            const SplitPoint &a = set[rng() % set.size()], &b = set[rng() % set.size()],
                             &c = set[rng() % set.size()], &q = set[rng() % set.size()];
            const double turn = 3 * eta *
                                (std::fabs(d(b, a, false)) + std::fabs(d(c, a, true)) +
                                 std::fabs(d(b, a, true)) + std::fabs(d(c, a, false)) + eta);
            ASSERT_GE(allowance.orientation, turn);
            const double zs = std::fabs(a.z - q.z) + std::fabs(b.z - q.z) + std::fabs(c.z - q.z);
            double xys = 0;
            for (const SplitPoint* p : {&a, &b, &c})
                xys += std::fabs(d(*p, q, false)) + std::fabs(d(*p, q, true));
            ASSERT_GE(allowance.planeSide, 4 * eta * zs * (xys + eta));
        }
        if (sp.low == 0) {
            EXPECT_EQ(allowance.orientation, 0);
            EXPECT_EQ(allowance.planeSide, 0);
        }
    }
}

}  // namespace

namespace {

// One set's bound for the filters (setBound), as strictLowerHull makes it.
SetBound boundFor(const std::vector<SplitPoint>& points, const SplitAllowance& allowance) {
    const SetSpans spans = spansOf(points);
    return setBound(spans.xy, spans.z, spans.low, allowance);
}

// The set's bound lies above every filter's own bound for tuples of its
// points, corners of the set's box included (where the terms are largest),
// so that a sign it settles is the one the filter gives; with low parts, as
// plain doubles (no allowance) and as floats where they are floats.
TEST(ExactPredicates, SetBoundIsAboveEveryFilterBoundOfItsSet) {
    std::mt19937_64 rng(79);
    const Spread spreads[] = {{"frame", 320, 320, 1e-9L, 1e5},
                              {"far from the origin", 1e6, 64, 1e-9L, 1e12},
                              {"tiny span", 1, 1e-12L, 1e-20L, 1},
                              {"one place", 5, 0, 0x1p-58L, 3},
                              {"no low parts", 100, 100, 0, 1e4},
                              {"tiny coordinates", 1e-50L, 1e-50L, 0, 1e-100}};
    for (const Spread& sp : spreads) {
        SCOPED_TRACE(sp.name);
        std::vector<SplitPoint> set;
        for (int corner = 0; corner < 8; ++corner) {
            const long double x =
                keptCoordinate(sp, sp.center + ((corner & 1) ? sp.span : -sp.span));
            const long double y =
                keptCoordinate(sp, sp.center + ((corner & 2) ? sp.span : -sp.span));
            set.push_back(split(x, y, (corner & 4) ? 2 * sp.z : 0));
        }
        addRandomPoints(sp, rng, 40, set);
        for (const SplitPoint& p : set)
            ASSERT_TRUE(float(p.xLow) == p.xLow && float(p.yLow) == p.yLow);
        const SplitAllowance allowance = allowanceFor(set);
        const SetBound bound = boundFor(set, allowance);
        EXPECT_LT(bound.orientation, HUGE_VAL);
        EXPECT_LT(bound.planeSide, HUGE_VAL);
        const auto d = difference;
        // Every fourth tuple from the corners alone.
        auto pick = [&](int t) -> const SplitPoint& {
            return t % 4 == 0 ? set[rng() % 8] : set[rng() % set.size()];
        };
        for (int t = 0; t < 20000; ++t) {
            const SplitPoint &a = pick(t), &b = pick(t), &c = pick(t), &q = pick(t);
            const double left = d(b, a, false) * d(c, a, true),
                         right = d(b, a, true) * d(c, a, false);
            ASSERT_GE(bound.orientation,
                      1e-15 * (std::fabs(left) + std::fabs(right)) + allowance.orientation);
            const double ax = d(a, q, false), ay = d(a, q, true), az = a.z - q.z;
            const double bx = d(b, q, false), by = d(b, q, true), bz = b.z - q.z;
            const double cx = d(c, q, false), cy = d(c, q, true), cz = c.z - q.z;
            const double magnitude = std::fabs(az) * (std::fabs(bx * cy) + std::fabs(by * cx)) +
                                     std::fabs(bz) * (std::fabs(cx * ay) + std::fabs(cy * ax)) +
                                     std::fabs(cz) * (std::fabs(ax * by) + std::fabs(ay * bx));
            ASSERT_GE(bound.planeSide, 1e-14 * magnitude + allowance.planeSide);
            // The settled signs are the filters' own, for both widths.
            ASSERT_EQ(orientationSign(a, b, c, allowance, bound.orientation),
                      orientationSign(a, b, c, allowance));
            ASSERT_EQ(planeSideSign(a, b, c, q, allowance, bound.planeSide),
                      planeSideSign(a, b, c, q, allowance));
            auto compact = [](const SplitPoint& p) {
                return CompactSplitPoint{p.x, p.y, p.z, float(p.xLow), float(p.yLow)};
            };
            ASSERT_EQ(orientationSign(compact(a), compact(b), compact(c), allowance,
                                      bound.orientation),
                      orientationSign(a, b, c, allowance));
            ASSERT_EQ(planeSideSign(compact(a), compact(b), compact(c), compact(q), allowance,
                                    bound.planeSide),
                      planeSideSign(a, b, c, q, allowance));
        }
        // Plain points: the same bound without low parts.
        if (sp.low == 0) {
            const SetBound plain = boundFor(set, SplitAllowance{});
            for (int t = 0; t < 5000; ++t) {
                const SplitPoint &a = pick(t), &b = pick(t), &c = pick(t), &q = pick(t);
                const Point3d pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z}, pc{c.x, c.y, c.z},
                    pq{q.x, q.y, q.z};
                ASSERT_EQ(orientationSign(a.x, a.y, b.x, b.y, c.x, c.y, plain.orientation),
                          orientationSign(a.x, a.y, b.x, b.y, c.x, c.y));
                ASSERT_EQ(planeSideSign(pa, pb, pc, pq, plain.planeSide),
                          planeSideSign(pa, pb, pc, pq));
            }
        }
    }
}

}  // namespace
