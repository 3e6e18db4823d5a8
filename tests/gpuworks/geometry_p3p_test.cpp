// Three-point absolute pose.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry_test_support.h"
#include "p3p.h"

namespace {

// Builds random scenes with a known camera centre, derives the ray cosines and the handedness from
// the exact rays, and checks that the pose solver finds the centre again. The centres are compared
// with the true one, and their number with the roots of the distance solver. One convention runs
// through all of it: cosA belongs to rays 2 and 3, cosB to 1 and 3, cosG to 1 and 2, and sides a,
// b, c lie opposite in the same order.
struct Triple {
    Point3d O, P[3];
    double cosA, cosB, cosG;
    bool handed;
};

// The points must differ: a zero distance would give NaN components.
Point3d unit(const Point3d& a, const Point3d& from) {
    const Point3d d{a.x - from.x, a.y - from.y, a.z - from.z};
    const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return Point3d{d.x / n, d.y / n, d.z / n};
}

double dot(const Point3d& a, const Point3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Point3d cross(const Point3d& a, const Point3d& b) {
    return Point3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double distance(const Point3d& a, const Point3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// Three points in front of a camera at O, cosines from the exact rays.
Triple randomTriple(std::mt19937& engine) {
    // O.z is at most 10 and the points' z at least 15, so a depth gap of 5 or more keeps each ray
    // well defined.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Triple t;
    t.O = Point3d{10 * u(engine), 10 * u(engine), 10 * u(engine)};
    for (Point3d& p : t.P) p = Point3d{5 * u(engine), 5 * u(engine), 20 + 5 * u(engine)};
    const Point3d b0 = unit(t.P[0], t.O), b1 = unit(t.P[1], t.O), b2 = unit(t.P[2], t.O);
    t.cosA = dot(b1, b2);
    t.cosB = dot(b0, b2);
    t.cosG = dot(b0, b1);
    // Mirroring the three rays leaves their cosines unchanged; only the sign of this triple
    // product tells the two arrangements apart. Zero counts as true.
    t.handed = dot(b2, cross(b0, b1)) >= 0;
    return t;
}

// Gives HUGE_VAL for an empty list, and NaN distances never replace the best, since std::min keeps
// its first argument then.
double nearest(const Point3d* centres, int n, const Point3d& O) {
    double best = HUGE_VAL;
    for (int i = 0; i < n; ++i) best = std::min(best, distance(centres[i], O));
    return best;
}

// Random scenes include a few near the degenerate configurations, where the
// quartic's roots lose accuracy; nearly all are exact to single-precision
// accuracy, and all are close.
TEST(SolveP3P, OneCentreIsTheTrueOneAndTheMirroredFlagLosesIt) {
    std::mt19937 engine(21);
    const int trials = 200;
    int exact = 0;
    for (int k = 0; k < trials; ++k) {
        SCOPED_TRACE(k);
        const Triple t = randomTriple(engine);
        Point3d centres[4];
        const int n = solveP3P(centres, t.P[0], t.P[1], t.P[2], t.cosA, t.cosB, t.cosG, t.handed);
        ASSERT_GE(n, 1);
        const double scale = distance(t.O, t.P[0]);
        const double miss = nearest(centres, n, t.O);
        // Tolerances are relative to the distance from O to the first point, as the scenes differ
        // in size.
        EXPECT_LT(miss, 1e-4 * scale);
        if (miss < 1e-7 * scale) ++exact;
        // With the rays near one plane both flags give nearly the same centres.
        if (cosineDeterminant(t.cosA, t.cosB, t.cosG) < 1e-4) continue;
        // The determinant is the square of the triple product, so the limit 1e-4 means a product
        // below 0.01. If the mirrored flag yields no centre at all, nearest is HUGE_VAL and the
        // check passes.
        const int m = solveP3P(centres, t.P[0], t.P[1], t.P[2], t.cosA, t.cosB, t.cosG, !t.handed);
        EXPECT_GT(nearest(centres, m, t.O), 1e-3 * scale);
    }
    // 200 * 97 / 100 = 194, so at most six scenes may miss the tight bound.
    EXPECT_GE(exact, trials * 97 / 100);
}

TEST(SolveP3P, DistancesOfTheTrueRootAndDroppedNegativeRoots) {
    std::mt19937 engine(22);
    int dropped = 0;
    for (int k = 0; k < 400; ++k) {
        const Triple t = randomTriple(engine);
        // Room for four roots of three distances each, stored as d[3r], d[3r + 1], d[3r + 2] for
        // the three points.
        double d[12];
        const double a = distance(t.P[2], t.P[1]), b = distance(t.P[2], t.P[0]),
                     c = distance(t.P[1], t.P[0]);
        const int roots = p3pDistances(d, a, b, c, t.cosA, t.cosB, t.cosG);
        double best = HUGE_VAL;
        int negative = 0;
        for (int r = 0; r < roots; ++r) {
            best = std::min(best, std::fabs(d[3 * r] - distance(t.O, t.P[0])) +
                                      std::fabs(d[3 * r + 1] - distance(t.O, t.P[1])) +
                                      std::fabs(d[3 * r + 2] - distance(t.O, t.P[2])));
            // The negated comparison also counts NaN, which d < 0 would miss.
            if (!(d[3 * r + 1] >= 0) || !(d[3 * r + 2] >= 0)) ++negative;
        }
        EXPECT_LT(best, 1e-3);
        Point3d centres[4];
        const int n = solveP3P(centres, t.P[0], t.P[1], t.P[2], t.cosA, t.cosB, t.cosG, t.handed);
        // The solver may drop only these roots: each remaining one must yield a centre.
        EXPECT_EQ(n, roots - negative);
        dropped += negative;
    }
    // Guards against scenes in which no root was dropped and the count check proved nothing.
    EXPECT_GT(dropped, 0);
}

TEST(SolveP3P, DegenerateRays) {
    const Point3d P1{-1, 0, 20}, P2{1, 0, 20}, P3{0, 1, 20};
    Point3d centres[4];
    // First two rays parallel: the third canonical ray is zero, the fit degenerates.
    EXPECT_LE(solveP3P(centres, P1, P2, P3, 0.99, 0.99, 1.0, true), 4);
    EXPECT_LE(solveP3P(centres, P1, P2, P3, 0.99, 0.99, -1.0, true), 4);

    // Three rays in one plane (D <= 1e-20): both flags give nearly the same centres.
    const Point3d O{0, -30, 20};
    // O shares z = 20 with the three points, which puts all rays in one plane. Centres are
    // compared index by index, so the order has to agree as well.
    const Point3d b0 = unit(P1, O), b1 = unit(P2, O), b2 = unit(P3, O);
    Point3d other[4];
    const int n = solveP3P(centres, P1, P2, P3, dot(b1, b2), dot(b0, b2), dot(b0, b1), true);
    const int m = solveP3P(other, P1, P2, P3, dot(b1, b2), dot(b0, b2), dot(b0, b1), false);
    ASSERT_EQ(n, m);
    for (int i = 0; i < n; ++i) geometry_test::expectPointNear(centres[i], other[i], 1e-2);
}

TEST(CosineDeterminant, GramDeterminantOfUnitVectors) {
    EXPECT_DOUBLE_EQ(cosineDeterminant(0, 0, 0), 1.0);
    // 1 + 2abc - a^2 - b^2 - c^2 = 1 - 0.25 - 0.75 = 0.
    EXPECT_NEAR(cosineDeterminant(0.5, 0.5, -0.5), 0.0, 1e-15);  // three vectors in a plane
    const double c = std::cos(0.3);
    EXPECT_NEAR(cosineDeterminant(c, c, 1.0), 0.0, 1e-15);
}

}  // namespace
