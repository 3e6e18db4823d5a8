#include "strict_lower_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "delaunay.h"
#include "support/output_digest.h"

namespace {

using Points = std::vector<Point3d>;

Point3d lift(double x, double y) { return Point3d{x, y, x * x + y * y}; }

std::vector<TriangleIndex> byMerge(const Points& points) {
    HullSentinel s;
    std::vector<TriangleIndex> out;
    delaunay2DByMerge(s, points, out, false);
    return out;
}

std::vector<TriangleIndex> byDelaunay2D(const Points& points) {
    HullSentinel s;
    std::vector<TriangleIndex> out;
    delaunay2D(s, points, out, false);
    return out;
}

void expectSame(const std::vector<TriangleIndex>& a, const std::vector<TriangleIndex>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].i0, b[k].i0) << "triangle " << k;
        ASSERT_EQ(a[k].i1, b[k].i1) << "triangle " << k;
        ASSERT_EQ(a[k].i2, b[k].i2) << "triangle " << k;
    }
}

// n points from a generator of fixed seed, lifted.
Points liftedSet(int n, unsigned seed, const std::function<Point3d(std::mt19937&)>& draw) {
    std::mt19937 rng(seed);
    Points points;
    for (int i = 0; i < n; ++i) points.push_back(draw(rng));
    return points;
}

double uniform(std::mt19937& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

struct Family {
    const char* name;
    std::function<Point3d(std::mt19937&)> draw;
};

// Sets in general position: the insertion builds them, and its triangles,
// their order and their turn are those of the hull merge.
const Family kGeneralFamilies[] = {
    {"frame", [](std::mt19937& r) { return lift(uniform(r, 0, 640), uniform(r, 0, 480)); }},
    {"unit square", [](std::mt19937& r) { return lift(uniform(r, 0, 1), uniform(r, 0, 1)); }},
    {"thin strip", [](std::mt19937& r) { return lift(uniform(r, 0, 1000), uniform(r, 0, 1)); }},
    {"far from the origin",
     [](std::mt19937& r) { return lift(1e6 + uniform(r, 0, 64), -3e5 + uniform(r, 0, 48)); }},
    {"small scale", [](std::mt19937& r) { return lift(uniform(r, 0, 1e-6), uniform(r, 0, 1e-6)); }},
    {"clusters",
     [](std::mt19937& r) {
         std::normal_distribution<double> spread(0, 2);
         const double cx = 100.0 * (r() % 5), cy = 80.0 * (r() % 4);
         return lift(cx + spread(r), cy + spread(r));
     }},
    {"near a circle",
     [](std::mt19937& r) {
         const double a = uniform(r, 0, 6.283185307179586), d = uniform(r, -1e-3, 1e-3);
         return lift((100 + d) * std::cos(a), (100 + d) * std::sin(a));
     }},
};

TEST(StrictLowerHull, BuildsGeneralSetsAsTheMergeOrdersThem) {
    for (const Family& family : kGeneralFamilies)
        for (int n : {3, 4, 7, 40, 300, 4000})
            for (unsigned seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(std::string(family.name) + " n " + std::to_string(n) + " seed " +
                             std::to_string(seed));
                const Points points = liftedSet(n, seed, family.draw);
                std::vector<TriangleIndex> strict;
                ASSERT_TRUE(strictLowerHull(points, strict));
                expectSame(strict, byMerge(points));
                expectSame(byDelaunay2D(points), strict);
            }
}

// Sets the insertion must leave to the merge; delaunay2D still gives the
// merge's result.
TEST(StrictLowerHull, LeavesDegenerateSetsToTheMerge) {
    std::mt19937 rng(5);
    auto frame = [&](int n) {
        Points p;
        for (int i = 0; i < n; ++i) p.push_back(lift(uniform(rng, 0, 640), uniform(rng, 0, 480)));
        return p;
    };
    struct Case {
        const char* name;
        Points points;
    };
    std::vector<Case> cases;
    {
        Points p;  // every unit square's corners on one circle
        for (int j = 0; j < 30; ++j)
            for (int i = 0; i < 30; ++i) p.push_back(lift(i, j));
        cases.push_back({"grid", p});
    }
    {
        Points p = frame(500);  // one point twice
        p.push_back(p[17]);
        cases.push_back({"duplicate", p});
    }
    {
        Points p = frame(500);  // the same position at another height
        p.push_back(Point3d{p[3].x, p[3].y, p[3].z + 1});
        cases.push_back({"one position twice", p});
    }
    {
        Points p;
        for (int i = 0; i < 50; ++i) p.push_back(lift(i * 0.5, 1 + i * 0.25));
        cases.push_back({"one line", p});
    }
    cases.push_back({"two points", frame(2)});
    {
        Points p = frame(500);  // three corners of the boundary on one line
        p.push_back(lift(-10, -10));
        p.push_back(lift(-10, 240));
        p.push_back(lift(-10, 490));
        cases.push_back({"straight boundary run", p});
    }
    {
        Points p = frame(500);  // four points on an otherwise empty circle, exactly
        for (auto [dx, dy] : {std::pair{0.5, 0.0}, {0.0, 0.5}, {-0.5, 0.0}, {0.0, -0.5}})
            p.push_back(lift(1000 + dx, 1000 + dy));
        cases.push_back({"four on a plane", p});
    }
    {
        Points p = frame(500);  // heights at random: most points above the hull
        for (Point3d& q : p) q.z = uniform(rng, 0, 1);
        cases.push_back({"random heights", p});
    }
    {
        Points p = frame(500);  // one point far above its neighbours' surface
        p.push_back(Point3d{300, 200, 300.0 * 300 + 200 * 200 + 20000});
        cases.push_back({"hidden point", p});
    }
    {
        Points p = frame(500);
        p[9].x = 1e250;
        cases.push_back({"outside the exact range", p});
    }
    {
        Points p;  // two points of a face at one x
        for (int i = 0; i < 6; ++i) p.push_back(lift(i % 2, 0.7 * i + 0.01 * i * i));
        cases.push_back({"face with equal x", p});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TriangleIndex> strict;
        EXPECT_FALSE(strictLowerHull(c.points, strict));
        expectSame(byDelaunay2D(c.points), byMerge(c.points));
    }
}

// Equal x away from any one face sends the merge to its exact build, which
// orders by the slopes in the stored turn; non-finite points take no part.
TEST(StrictLowerHull, MatchesTheMergeWithEqualXApartAndNonFinitePoints) {
    for (unsigned seed : {7u, 8u, 9u}) {
        std::mt19937 rng(seed);
        Points p;
        for (int i = 0; i < 2000; ++i)
            p.push_back(lift(uniform(rng, 0, 640), uniform(rng, 0, 480)));
        p.push_back(lift(100.25, 3));
        p.push_back(lift(100.25, 470));
        p[5].y = std::numeric_limits<double>::quiet_NaN();
        p[6].z = std::numeric_limits<double>::infinity();
        std::vector<TriangleIndex> strict;
        ASSERT_TRUE(strictLowerHull(p, strict)) << seed;
        expectSame(strict, byMerge(p));
        for (const TriangleIndex& t : strict)
            for (int i : {t.i0, t.i1, t.i2}) EXPECT_TRUE(i != 5 && i != 6);
    }
}

// Large sets, where the build's memory traffic matters: the faces as
// recorded from the code before the build's layout work.
TEST(StrictLowerHull, LargeSetsGiveTheRecordedFaces) {
    struct Case {
        const char* family;
        int n;
        uint64_t digest;
    };
    const Case cases[] = {{"frame", 60000, 12996369167452409596ULL},
                          {"thin strip", 30000, 13328573011458566015ULL},
                          {"clusters", 30000, 14058243891953354461ULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const Family* family = nullptr;
        for (const Family& f : kGeneralFamilies)
            if (std::string(f.name) == c.family) family = &f;
        ASSERT_NE(family, nullptr);
        std::vector<TriangleIndex> faces;
        ASSERT_TRUE(strictLowerHull(liftedSet(c.n, 4, family->draw), faces));
        OutputDigest d;
        d.add(faces);
        EXPECT_EQ(d.value, c.digest);
    }
}

}  // namespace
