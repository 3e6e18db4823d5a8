// normalizeSlice: the points nearest the middle camera set the similarity,
// unusable points are reset, centres move (poses do not), and a choice of
// fewer than two points leaves the slice unchanged.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recon_stage_support.h"
#include "slice_normalisation.h"

namespace {

using recon_test::capturedStdout;
using recon_test::samePoint;

// A slice of `points` and `cameras` cameras at (k, 0, 10) without tracks.
sliceData handSlice(const std::vector<Point3d>& points, int cameras) {
    sliceData slice;
    slice.GlobRes = points;
    slice.superMedB = points;
    for (int k = 0; k < cameras; ++k) {
        camRecord c;
        c.centre = Point3d{static_cast<double>(k), 0.0, 10.0};
        c.pose = identityMatrix(4);
        slice.cid.push_back(c);
    }
    return slice;
}

struct Spread {
    Point3d centroid;
    double rms = 0.0;
};

Spread spreadOf(const std::vector<Point3d>& points) {
    Spread s;
    for (const Point3d& p : points) {
        s.centroid.x += p.x / points.size();
        s.centroid.y += p.y / points.size();
        s.centroid.z += p.z / points.size();
    }
    for (const Point3d& p : points) {
        const double dx = p.x - s.centroid.x, dy = p.y - s.centroid.y, dz = p.z - s.centroid.z;
        s.rms += (dx * dx + dy * dy + dz * dz) / points.size();
    }
    s.rms = std::sqrt(s.rms);
    return s;
}

TEST(SliceNormalisation, TheNearestSeventyPercentSetTheSimilarity) {
    struct Case {
        const char* name;
        std::vector<Point3d> points;
        int cameras;
        // The points that define the similarity.
        std::vector<int> chosen;
        // Entries that end as (0, 0, 0).
        std::vector<int> reset;
    };
    // Ten points along a line away from the middle camera of 3, (1, 0, 10):
    // the seven nearest are 0 .. 6.
    std::vector<Point3d> line;
    for (int i = 0; i < 10; ++i) line.push_back(Point3d{1.0 + i, 0.5, 10.0 - 0.1 * i});
    // Points at 1, 2, ... from the camera along x, with point 8 as near as
    // point 0 and point 9 as near as point 6 (along z): 8 comes right after
    // 0, and 6 takes the last place before 9.
    std::vector<Point3d> ties;
    for (int i = 0; i < 10; ++i) ties.push_back(Point3d{1.0 + i + 1, 0.5, 10.0});
    ties[8] = Point3d{1.0, 0.5, 9.0};
    ties[9] = Point3d{1.0, 0.5, 3.0};
    std::vector<Point3d> lastTie = ties;
    lastTie[8] = Point3d{21.0, 0.5, 10.0};
    std::vector<Point3d> unusable = line;
    unusable[1] = Point3d{0.0, 1.0, 9.0};
    unusable[4] = Point3d{NAN, 1.0, 9.0};
    unusable[8] = Point3d{2.0, INFINITY, 9.0};
    unusable.push_back(Point3d{3.0, 0.0, 9.0});
    unusable.push_back(Point3d{3.0, 1.0, 0.0});  // z 0: usable
    // Four cameras: the middle one is cid[2] at (2, 0, 10); points nearest
    // to it differ from those nearest to cid[1].
    std::vector<Point3d> sides;
    for (int i = 0; i < 5; ++i) sides.push_back(Point3d{2.0 + 0.3 * (i + 1), 0.1, 10.0});
    for (int i = 0; i < 5; ++i) sides.push_back(Point3d{1.0 - 0.3 * (i + 1), 0.1, 10.0});
    const Case cases[] = {
        {"ten points: the seven nearest", line, 3, {0, 1, 2, 3, 4, 5, 6}, {}},
        {"equal distances by index", ties, 3, {0, 8, 1, 2, 3, 4, 5}, {}},
        {"the last place tied", lastTie, 3, {0, 1, 2, 3, 4, 5, 6}, {}},
        // Usable: 0, 2, 3, 5, 6, 7, 9, 11 (8 points): k = 5.
        {"unusable points are reset", unusable, 3, {0, 2, 3, 5, 6}, {1, 4, 8, 10}},
        {"an even camera count takes the later middle camera", sides, 4, {0, 1, 2, 3, 4, 5, 6}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sliceData slice = handSlice(c.points, c.cameras);
        slice.scale = 2.0;
        const std::vector<Point3d> before = slice.GlobRes;
        normalizeSlice(slice);
        std::vector<Point3d> chosen;
        for (int i : c.chosen) chosen.push_back(slice.GlobRes[i]);
        const Spread s = spreadOf(chosen);
        EXPECT_NEAR(s.centroid.x, 0.0, 1e-12);
        EXPECT_NEAR(s.centroid.y, 0.0, 1e-12);
        EXPECT_NEAR(s.centroid.z, 0.0, 1e-12);
        EXPECT_NEAR(s.rms, 8.0, 1e-12);
        std::vector<Point3d> original;
        for (int i : c.chosen) original.push_back(before[i]);
        const double factor = 8.0 / spreadOf(original).rms;
        EXPECT_NEAR(slice.scale, 2.0 * factor, 1e-12);
        for (int i : c.reset) EXPECT_TRUE(samePoint(slice.GlobRes[i], Point3d{})) << i;
        for (size_t i = 0; i < slice.GlobRes.size(); ++i)
            EXPECT_TRUE(samePoint(slice.superMedB[i], slice.GlobRes[i])) << i;
        // Centres follow the points; poses stay.
        const Spread o = spreadOf(original);
        for (int k = 0; k < c.cameras; ++k) {
            const Point3d moved = slice.cid[k].centre;
            EXPECT_NEAR(moved.x, (k - o.centroid.x) * factor, 1e-9);
            EXPECT_NEAR(moved.z, (10.0 - o.centroid.z) * factor, 1e-9);
            EXPECT_EQ(slice.cid[k].pose.at(0, 3), 0.0);
        }
    }
}

TEST(SliceNormalisation, FewerThanTwoChosenPointsLeaveTheSliceUnchanged) {
    struct Case {
        const char* name;
        std::vector<Point3d> points;
        const char* line;
    };
    const Case cases[] = {
        // One usable point: k = 0; two: k = 1 (no spread, infinite scale).
        {"one usable point",
         {{1, 2, 3}, {0, 1, 1}, {NAN, 1, 1}},
         "              0 normalizeSlice: too few points\n"},
        {"two usable points",
         {{1, 2, 3}, {4, 5, 6}, {0, 1, 1}},
         "              1 normalizeSlice: too few points\n"},
        {"three coinciding points",
         {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
         "              2 normalizeSlice: too few points\n"},
        {"no points", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sliceData slice = handSlice(c.points, 3);
        const std::string out = capturedStdout([&] { normalizeSlice(slice); });
        EXPECT_EQ(out, c.line);
        EXPECT_EQ(slice.scale, 1.0);
        ASSERT_EQ(slice.GlobRes.size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i) {
            const Point3d& p = slice.GlobRes[i];
            const Point3d& q = c.points[i];
            EXPECT_TRUE(samePoint(p, q) || (std::isnan(p.x) && std::isnan(q.x))) << i;
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(slice.cid[k].centre.x, k);
    }
    // Points and no cameras: unchanged.
    sliceData slice = handSlice({{1, 2, 3}, {2, 3, 4}, {5, 1, 2}}, 0);
    normalizeSlice(slice);
    EXPECT_EQ(slice.GlobRes[0].x, 1.0);
}

}  // namespace
