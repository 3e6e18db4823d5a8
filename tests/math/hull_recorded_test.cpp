// Random sets of many kinds and scales through the exact insertion and both
// forms of delaunay2D: whether the insertion takes each set, and every
// triangle, as recorded from the code before the filters' set bounds, the
// 32-byte split points and the 32-bit face keys.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "delaunay.h"
#include "strict_lower_hull.h"
#include "working_point_hull.h"
#include "support/output_digest.h"

namespace {

constexpr int64_t kClock = 1766750000123456;

struct Kind {
    const char* name;
    // (x, y) in the unit square moved to the kind's layout; i is the point's
    // place.
    Point3d (*place)(double x, double y, int i);
    uint64_t digest;
};

Point3d at(double x, double y) { return Point3d{x, y, 0}; }

// Scales from tiny to huge (and far beyond the insertion's exact range),
// so that low parts are floats, are not, or are absent.
const double kScales[] = {1, 640, 1e-30, 1e30, 1e-60, 3, 1e60};

const Kind kKinds[] = {
    {"uniform", [](double x, double y, int) { return at(x, y); },
     3702609818145906956ULL},
    {"integer grid",
     [](double x, double y, int) {
         return at(std::floor(x * 20), std::floor(y * 15));
     },
     3943886474997558531ULL},
    {"equal x columns",
     [](double x, double y, int) { return at(std::floor(x * 7), y); },
     5973105496053160964ULL},
    {"collinear",
     [](double x, double, int) {
         const double t = std::floor(x * 50);
         return at(2 * t, 3 * t + 1);
     },
     10202306154601710569ULL},
    {"on a circle",
     [](double x, double, int) {
         return at(std::cos(x * 6.283185307179586), std::sin(x * 6.283185307179586));
     },
     11567678759500772334ULL},
    // Every fourth point a copy of the one before it.
    {"repeated points", [](double x, double y, int) { return at(x, y); },
     3465185616196505761ULL},
    {"fine grid",
     [](double x, double y, int) {
         return at(std::floor(x * 64) / 64 + 0.5, std::floor(y * 64) / 64 + 0.5);
     },
     1030609486781665471ULL},
    {"thin strip", [](double x, double y, int) { return at(x * 1e-3, y); },
     2011179229830133852ULL},
    {"far outliers",
     [](double x, double y, int i) { return at(i % 5 == 0 ? x + 1e6 : x, y); },
     5804351524908367455ULL},
    // Raised points (above the surface) and points without a finite z.
    {"raised and missing", [](double x, double y, int) { return at(x, y); },
     10073078700646579906ULL},
};

TEST(HullRecorded, RandomSetsOfEveryKindAndScaleGiveTheRecordedResults) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(0, 1);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const bool raised = std::string(kind.name) == "raised and missing";
        OutputDigest digest;
        int taken = 0;
        for (int round = 0; round < 21; ++round) {
            const double scale = kScales[round % 7];
            const int n = 3 + int(rng() % (round % 3 == 0 ? 2000 : 300));
            std::vector<Point3d> plain;
            std::vector<Point3f> single;
            for (int i = 0; i < n; ++i) {
                const double ux = unit(rng), uy = unit(rng);
                Point3d p = kind.place(ux, uy, i);
                if (i % 4 == 0 && i > 0 && std::string(kind.name) == "repeated points")
                    p = plain.back();
                else {
                    p.x *= scale;
                    p.y *= scale;
                }
                p.z = p.x * p.x + p.y * p.y;
                const float fx = float(p.x), fy = float(p.y);
                float fz = fx * fx + fy * fy;
                if (raised && i % 9 == 0) {
                    p.z += 2 * scale * scale;
                    fz += float(2 * scale * scale);
                }
                if (raised && i % 17 == 3) p.z = fz = NAN;
                plain.push_back(p);
                single.push_back(Point3f{fx, fy, fz});
            }
            std::vector<TriangleIndex> faces;
            const bool strict = strictLowerHull(plain, faces);
            digest.addValue(strict);
            if (strict) digest.add(faces);
            taken += strict;
            // Working points of extended precision moved off the doubles.
            std::vector<ExtendedPoint> working;
            for (const Point3d& p : plain)
                if (std::isfinite(p.z))
                    working.push_back(ExtendedPoint{
                        (long double)p.x + 1e-7L * scale * (long double)std::sin(p.y),
                        (long double)p.y, (long double)p.z});
            const bool extended = workingPointHull(working, faces);
            digest.addValue(extended);
            if (extended) digest.add(faces);
            taken += extended;
            HullSentinel s;
            std::vector<TriangleIndex> triangles;
            delaunay2D(s, plain, triangles, false);
            digest.add(triangles);
            for (int64_t clock : {kClock, kClock + 977}) {
                delaunay2DAtClock(s, single, triangles, false, clock);
                digest.add(triangles);
            }
        }
        EXPECT_EQ(digest.value, kind.digest);
        // The uniform sets mostly go to the insertion.
        if (std::string(kind.name) == "uniform") {
            EXPECT_GT(taken, 15);
        }
    }
}

}  // namespace

namespace {

// Four working points with a, b, q on the plane z = 2x + 8 and d on it but
// for its x's low part: the low part alone picks the diagonal of the two
// faces, and none is a tie. Scaled by powers of two every sign stays, so
// the faces must too, whether the low parts are floats (at 1 and 2^100) or
// too small for one (2^-160 at 2^-100).
TEST(HullRecorded, LowPartsDecideAtEveryScale) {
    const long double e = std::ldexp(1.0L, -60);
    std::vector<TriangleIndex> unscaled[2];
    for (long double scale : {1.0L, std::ldexp(1.0L, -100), std::ldexp(1.0L, 100)})
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(std::to_string(double(scale)) + (side ? " right" : " left"));
            const long double dx = side ? 1 + e : 1 - e;
            const std::vector<ExtendedPoint> points = {{4 * scale, 0, 16 * scale},
                                                       {1 * scale, 3 * scale, 10 * scale},
                                                       {-2 * scale, 0, 4 * scale},
                                                       {dx * scale, -3 * scale, 10 * scale}};
            std::vector<TriangleIndex> faces;
            ASSERT_TRUE(workingPointHull(points, faces));
            ASSERT_EQ(faces.size(), 2u);
            if (scale == 1) unscaled[side] = faces;
            for (size_t k = 0; k < faces.size(); ++k) {
                EXPECT_EQ(faces[k].i0, unscaled[side][k].i0);
                EXPECT_EQ(faces[k].i1, unscaled[side][k].i1);
                EXPECT_EQ(faces[k].i2, unscaled[side][k].i2);
            }
        }
    // The two sides take the two diagonals.
    const auto has = [](const std::vector<TriangleIndex>& faces, int32_t i) {
        for (const TriangleIndex& f : faces)
            if (f.i0 != i && f.i1 != i && f.i2 != i) return false;
        return true;
    };
    EXPECT_NE(has(unscaled[0], 0), has(unscaled[1], 0));
}

}  // namespace
