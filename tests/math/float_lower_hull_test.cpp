// The float form of delaunay2D builds the lower hull of its jittered working
// points by exact insertion where they are in strict general position; its
// triangles, their order and their turn must be those of the hull merge.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "delaunay.h"
#include "rng.h"
#include "strict_lower_hull.h"
#include "working_point_hull.h"
#include "support/output_digest.h"

namespace {

constexpr int64_t kClock = 1766750000123456;

using Planar = std::pair<float, float>;

// Puts the points on the paraboloid z = x² + y², where the lower hull projects to the Delaunay
// triangulation. The sum is done in float, so z carries float rounding before any jitter is added.
std::vector<Point3f> lifted(const std::vector<Planar>& xy) {
    std::vector<Point3f> points;
    for (const auto& [x, y] : xy) points.push_back(Point3f{x, y, x * x + y * y});
    return points;
}

// The working points the float form hulls: each finite point moved by three
// draws of the clock-seeded generator (x, y, z), at the documented amplitudes.
std::vector<ExtendedPoint> workingPoints(const std::vector<Point3f>& points, int64_t clock) {
    RngState rng;
    rngSeedFromMicroseconds(rng, clock);
    // Centres the offset on zero: a draw of 0 gives -amplitude / 2 and a draw of 2^31 gives
    // exactly 0.
    auto offset = [&](double amplitude) { return (rngNext(rng) * 0x1p-32 - 0.5) * amplitude; };
    std::vector<ExtendedPoint> w;
    for (const Point3f& p : points) {
        // The skip comes before the draws, so a non-finite point uses up no random numbers and the
        // points after it get the offsets they would have without it. It also leaves no gap in w,
        // so positions in w can differ from positions in the input.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        // The three draws run in the order x, y, z. Swapping them would give other working points
        // for the same clock, and with them other recorded digests.
        const double ox = offset(1.673452e-05), oy = offset(3.1234134e-05),
                     oz = offset(2.7812281828e-05);
        // x and y are added in long double and keep the low bits of the offset, while z is added
        // in double and widened afterwards, so it is already rounded to double.
        w.push_back(ExtendedPoint{(long double)p.x + ox, (long double)p.y + oy,
                                  (long double)(double(p.z) + oz)});
    }
    return w;
}

// One kind of input set. draw returns flat (x, y) pairs taken from the generator it is given, and
// the test lifts them to z itself.
struct Family {
    const char* name;
    std::function<std::vector<Planar>(std::mt19937&)> draw;
    bool insertion;  // whether the exact build takes such sets (the jitter
                     // puts even collinear and repeated points in general position)
};

std::vector<Planar> uniformSet(std::mt19937& rng, int n, float w, float h) {
    std::uniform_real_distribution<float> x(0, w), y(0, h);
    std::vector<Planar> xy;
    for (int i = 0; i < n; ++i) xy.emplace_back(x(rng), y(rng));
    return xy;
}

std::vector<Planar> gridSet(int nx, int ny, float offset) {
    std::vector<Planar> xy;
    // Row by row with x fastest, so gridSet(30, 20, 0) gives 600 points and the point (i, j) sits
    // at index 30 * j + i.
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) xy.emplace_back(offset + float(i), offset + float(j));
    return xy;
}

const Family kFamilies[] = {
    {"two points", [](std::mt19937& r) { return uniformSet(r, 2, 640, 480); }, false},
    {"uniform 3", [](std::mt19937& r) { return uniformSet(r, 3, 640, 480); }, true},
    {"uniform 40", [](std::mt19937& r) { return uniformSet(r, 40, 640, 480); }, true},
    {"uniform 3000", [](std::mt19937& r) { return uniformSet(r, 3000, 640, 480); }, true},
    {"unit square", [](std::mt19937& r) { return uniformSet(r, 500, 1, 1); }, true},
    {"integer grid", [](std::mt19937&) { return gridSet(30, 20, 0); }, true},
    {"grid far out", [](std::mt19937&) { return gridSet(12, 12, 600); }, true},
    {"duplicates",
     [](std::mt19937& r) {
         std::vector<Planar> xy = uniformSet(r, 200, 64, 48);
         // Appends copies of points 0, 3, ..., 198, which makes 267 points in all. The flooring
         // below comes after the copying, so a copy stays equal to its source, and further points
         // may meet on the same integer cell.
         for (int k = 0; k < 200; k += 3) xy.push_back(xy[k]);
         for (Planar& p : xy) p = Planar{std::floor(p.first), std::floor(p.second)};
         return xy;
     },
     true},
    {"equal x columns",
     [](std::mt19937& r) {
         std::vector<Planar> xy = uniformSet(r, 300, 640, 480);
         // Leaves at most seven distinct x values, 0 to 6, while y stays as drawn: x = 639.5
         // becomes 639 % 7 = 2.
         for (Planar& p : xy) p.first = float(int(p.first) % 7);
         return xy;
     },
     true},
    {"collinear",
     [](std::mt19937& r) {
         std::uniform_int_distribution<int> t(0, 500);
         std::vector<Planar> xy;
         for (int i = 0; i < 60; ++i) {
             const float s = float(t(r));
             // All points lie on y = 1.5x + 1, for example s = 10 gives (20, 31). The parameter is
             // an integer from 0 to 500, so values can repeat.
             xy.emplace_back(2 * s, 3 * s + 1);
         }
         return xy;
     },
     true},
    {"collinear runs and scatter",
     [](std::mt19937& r) {
         std::vector<Planar> xy = uniformSet(r, 100, 100, 100);
         for (int i = 0; i < 50; ++i) xy.emplace_back(float(i), 50.0f);
         // The vertical run stops at (30, 49), just short of the horizontal run's (30, 50), so the
         // two runs share no point.
         for (int i = 0; i < 50; ++i) xy.emplace_back(30.0f, float(i));
         return xy;
     },
     true},
    // Raised points lie above the surface: some hidden when inserted, some
    // inserted first and hidden by a later one.
    {"raised points", [](std::mt19937& r) { return uniformSet(r, 800, 64, 48); }, true},
};

TEST(FloatLowerHull, InsertionEqualsTheMergeOnRandomAndDegenerateSets) {
    for (const Family& f : kFamilies)
        for (unsigned seed : {1u, 2u})
            for (int64_t clock : {kClock, kClock + 977}) {
                SCOPED_TRACE(std::string(f.name) + " seed " + std::to_string(seed) + " clock +" +
                             std::to_string(clock - kClock));
                // Seeded anew inside the clock loop, so both clocks jitter the very same input set
                // and differ in the offsets alone.
                std::mt19937 rng(seed);
                std::vector<Point3f> points = lifted(f.draw(rng));
                if (std::string(f.name) == "raised points")
                    for (size_t k = 0; k < points.size(); k += 9) points[k].z += 2.0f;
                std::vector<TriangleIndex> inserted;
                const bool insertion = workingPointHull(workingPoints(points, clock), inserted);
                // Checked apart from the triangles, because comparing them with the merge would
                // not show which way they were built.
                EXPECT_EQ(insertion, f.insertion);
                HullSentinel s;
                std::vector<TriangleIndex> now, merged;
                // Both calls get the same clock and so the same jitter; with different clocks the
                // triangles could differ for that reason alone.
                delaunay2DAtClock(s, points, now, false, clock);
                delaunay2DAtClockByMerge(s, points, merged, false, clock);
                ASSERT_EQ(now.size(), merged.size());
                // Fewer than three points must give no triangle, and three or more must give some,
                // which keeps two empty results from passing as equal.
                EXPECT_EQ(now.empty(), points.size() < 3);
                for (size_t k = 0; k < now.size(); ++k) {
                    // Vertices are compared place by place, so the same triangle listed from
                    // another corner, such as (1, 2, 0) for (0, 1, 2), fails.
                    ASSERT_EQ(now[k].i0, merged[k].i0) << "triangle " << k;
                    ASSERT_EQ(now[k].i1, merged[k].i1) << "triangle " << k;
                    ASSERT_EQ(now[k].i2, merged[k].i2) << "triangle " << k;
                }
            }
}

// Non-finite points take no part, and the upper hull still comes from the
// merge: both as before.
TEST(FloatLowerHull, NonFinitePointsAndTheUpperHullAsTheMergeGivesThem) {
    std::mt19937 rng(5);
    std::vector<Point3f> points = lifted(uniformSet(rng, 300, 640, 480));
    // One point is spoiled in x by a NaN and another in z by an infinity, so the filter has to
    // look at more than one coordinate and at both sorts of value.
    points[7].x = std::nanf("");
    points[100].z = INFINITY;
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper" : "lower");
        HullSentinel s;
        std::vector<TriangleIndex> now, merged;
        delaunay2DAtClock(s, points, now, upper, kClock);
        delaunay2DAtClockByMerge(s, points, merged, upper, kClock);
        ASSERT_EQ(now.size(), merged.size());
        for (size_t k = 0; k < now.size(); ++k) {
            EXPECT_EQ(now[k].i0, merged[k].i0);
            EXPECT_EQ(now[k].i1, merged[k].i1);
            EXPECT_EQ(now[k].i2, merged[k].i2);
            // Triangle indices count in the input list, with the skipped points included, so 7 and
            // 100 still name the two spoiled points here.
            for (int i : {now[k].i0, now[k].i1, now[k].i2}) EXPECT_TRUE(i != 7 && i != 100);
        }
    }
}

// Large sets, where the build's memory traffic matters: the faces of the
// working points and delaunay2DAtClock's triangles, as recorded from the
// code before the build's layout work.
TEST(FloatLowerHull, LargeSetsGiveTheRecordedFaces) {
    struct Case {
        const char* name;
        int n;
        float w, h;
        bool raised;
        uint64_t facesDigest, trianglesDigest;
    };
    const Case cases[] = {
        {"frame", 60000, 640, 480, false, 1665522196328394457ULL, 2602834948971845497ULL},
        {"unit square", 30000, 1, 1, false, 9080840468547073477ULL, 12725571131588117905ULL},
        {"raised points", 20000, 64, 48, true, 6539082628665267935ULL, 3347109919348862183ULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh generator for each case keeps its digests independent of the cases before it.
        // The recorded values rest on this draw sequence, and the C++ standard leaves the
        // algorithm of uniform_real_distribution to the library.
        std::mt19937 rng(11);
        std::vector<Point3f> points = lifted(uniformSet(rng, c.n, c.w, c.h));
        if (c.raised)
            for (size_t k = 0; k < points.size(); k += 9) points[k].z += 2.0f;
        std::vector<TriangleIndex> faces;
        // Fatal on refusal, since the digest of the faces has a meaning only when the insertion
        // took the set.
        ASSERT_TRUE(workingPointHull(workingPoints(points, kClock), faces));
        HullSentinel s;
        std::vector<TriangleIndex> triangles;
        delaunay2DAtClock(s, points, triangles, false, kClock);
        // Two digests tell a change in the hull's faces from a change in the final triangles.
        OutputDigest f, t;
        f.add(faces);
        t.add(triangles);
        EXPECT_EQ(f.value, c.facesDigest);
        EXPECT_EQ(t.value, c.trianglesDigest);
    }
}

}  // namespace
