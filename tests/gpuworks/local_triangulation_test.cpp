/*
 * Checks the per-camera hull triangulation and the point normals summed from its triangles, on
 * synthetic points whose right answer is known. The single-camera tests go through triangulate,
 * which runs triLocalCamera with standard output captured and compares the printed count with the
 * returned list; uses and facingCamera then question that list. The triLocal tests hand a pool a
 * job made of pointers to the points, cameras and lists, with one list for each camera, so these
 * objects must outlive the call. The last test feeds hand-made lists straight to
 * pointNormalsFromTriangles.
 */
#include "local_triangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "meshing_scene.h"

using namespace meshing_scene;

namespace {

// 10 x 10 points about 0.1 apart in z = 0, about the origin, moved off the
// grid lines (collinear points make slivers of no area).
std::vector<Point3d> planeGrid() {
    // The index of a point is 10 * j + i. The shifts reach 0.01 at most, a tenth of the spacing,
    // so the 36 border points stay outside the inner 64.
    std::vector<Point3d> points;
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            points.push_back({(i - 4.5) * 0.1 + 0.01 * std::sin(7 * i + 3 * j),
                              (j - 4.5) * 0.1 + 0.01 * std::cos(5 * i - 2 * j), 0.0});
    return points;
}

// The count is expected right-aligned in 15 columns: 162 triangles print as twelve spaces, 162 and
// the text. A mismatch is recorded as a failure but the list is still returned, so the caller's
// own checks run too.
std::vector<TriangleIndex> triangulate(const Matrix<double>& pose,
                                       const std::vector<Point3d>& points, float unitSize) {
    std::vector<TriangleIndex> out;
    testing::internal::CaptureStdout();
    triLocalCamera(pose, points, unitSize, out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(15 - std::to_string(out.size()).size(), ' ') +
                  std::to_string(out.size()) + " triLocal.size()\n");
    return out;
}

bool uses(const std::vector<TriangleIndex>& triangles, int32_t index) {
    for (const TriangleIndex& t : triangles)
        if (t.i0 == index || t.i1 == index || t.i2 == index) return true;
    return false;
}

// Share of the triangles whose normal (p0 - p1) x (p1 - p2) faces the camera.
double facingCamera(const std::vector<TriangleIndex>& triangles, const std::vector<Point3d>& points,
                    const Point3d& centre) {
    Mesh m{points, triangles};
    int64_t facing = 0;
    // The sign is the same from whichever corner the view vector starts, as all three lie in the
    // triangle's plane. A triangle of no area gives 0 and counts as not facing.
    for (const TriangleIndex& t : triangles)
        facing += dot(faceNormal(m, t), sub(centre, points[size_t(t.i0)])) > 0;
    // An empty list gives 0.0, so a caller that expects a share near 1 fails on it instead of
    // passing with nothing checked.
    return triangles.empty() ? 0.0 : double(facing) / double(triangles.size());
}

}  // namespace

TEST(LocalTriangulation, TriangulatesWhatTheCameraSeesFacingIt) {
    const Point3d centre{0.0, 0.3, 5.0};
    const Matrix<double> pose = poseLookingAtOrigin(centre);
    std::vector<Point3d> grid = planeGrid();
    std::vector<Point3d> withBehind = grid;
    withBehind.push_back({0.05, 0.05, -0.5});
    std::vector<Point3d> withInPlane = grid;
    // The offset from the camera is (1, 0, 0), at right angles to the viewing direction (0, -0.3,
    // -5), hence the zero depth.
    withInPlane.push_back({1.0, 0.3, 5.0});  // camera z = 0
    // Every grid point is a vertex; an inner point adds two triangles.
    const size_t gridTriangles = triangulate(pose, grid, 0.003f).size();
    struct Case {
        const char* name;
        const std::vector<Point3d>* points;
        float unitSize;
        size_t triangles;
        bool usesLast;
    };
    const Case cases[] = {
        {"a plane seen from the front", &grid, 0.003f, gridTriangles, true},
        {"without the depth term a point behind is a vertex", &withBehind, 0.0f, gridTriangles + 2,
         true},
        {"the depth term lifts a point behind out of the hull", &withBehind, 1.0f, gridTriangles,
         false},
        {"a point in the camera's plane takes part in none", &withInPlane, 0.003f, gridTriangles,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TriangleIndex> t = triangulate(pose, *c.points, c.unitSize);
        EXPECT_EQ(t.size(), c.triangles);
        // The last index is 99 for the plain grid, a corner that must be used, and 100 for the
        // longer lists, where it is the added point.
        EXPECT_EQ(uses(t, int32_t(c.points->size()) - 1), c.usesLast);
        for (int32_t i = 0; i < int32_t(grid.size()); ++i) EXPECT_TRUE(uses(t, i)) << i;
        EXPECT_EQ(facingCamera(t, *c.points, centre), 1.0);
    }
    // A planar triangulation of 100 points with h of them on the outline has 198 - h triangles.
    // With at most the 36 border points there, that is 162 or more.
    EXPECT_GT(gridTriangles, 150u);
}

TEST(LocalTriangulation, SphereFromOneCameraGivesItsNearSideFacingIt) {
    const Surface s = sphere(20000, 0.005, 11);
    const Point3d centre{0.4, 1.0, 3.8};
    const std::vector<TriangleIndex> t =
        triangulate(poseLookingAtOrigin(centre), s.cloud.points, 0.003f);
    std::set<int32_t> used;
    for (const TriangleIndex& x : t) used.insert({x.i0, x.i1, x.i2});
    // Near the silhouette front and back lie close in depth: the hull takes
    // in a rim of points just past it, but none from deep on the far side
    // (with 5000 points the far side shows through the gaps of the near one).
    int64_t farSide = 0;
    double deepest = 1;
    for (int32_t i : used) {
        const Point3d toCamera = sub(centre, s.cloud.points[size_t(i)]);
        // Positive on the near side, negative past the silhouette. Only the view vector is divided
        // by its length, so this is a cosine as long as the true normals have unit length.
        const double c = dot(s.cloud.trueNormals[size_t(i)], toCamera) / norm(toCamera);
        farSide += c < 0;
        deepest = std::min(deepest, c);
    }
    const double facing = facingCamera(t, s.cloud.points, centre);
    std::printf(
        "%zu triangles on %zu points, %ld past the silhouette (cosine down to %.3f), "
        "%.4f facing the camera\n",
        t.size(), used.size(), long(farSide), deepest, facing);
    // From a distance of about 3.95 a unit sphere shows (1 - 1 / 3.95) / 2 = 0.37 of its area,
    // near 7470 of 20000 evenly spread points, so 6000 leaves a margin.
    EXPECT_GT(used.size(), 6000u);
    EXPECT_LE(farSide, int64_t(used.size() / 20));
    EXPECT_GT(deepest, -0.5);
    EXPECT_GE(facing, 0.99);
}

// Four blocks of ceil(n / 4) cameras: 2, 2, 2, 2 for eight, 2, 2, 1 and none
// for five. Every camera is triangulated once, and the lists do not depend
// on the number of threads.
TEST(LocalTriangulation, CamerasInBlocksOnAnyNumberOfThreads) {
    const Surface s = sphere(3000, 0.005, 12);
    for (int count : {8, 5}) {
        SCOPED_TRACE(std::to_string(count) + " cameras");
        const std::vector<Matrix<double>> cameras = camerasAround(count, 4.0);
        std::vector<std::vector<std::vector<TriangleIndex>>> results;
        for (int threads : {1, 4}) {
            BlockPool pool(threads);
            // Each list starts with an impossible triangle. If triLocal appended to a list instead
            // of replacing its content, the -1 would still be in front below.
            std::vector<std::vector<TriangleIndex>> lists(cameras.size(),
                                                          {TriangleIndex{-1, -1, -1}});
            testing::internal::CaptureStdout();
            triLocal(pool, {&s.cloud.points, &cameras, &lists, 0.003f});
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), count);
            for (const std::vector<TriangleIndex>& list : lists) {
                ASSERT_GT(list.size(), 1000u);
                EXPECT_NE(list[0].i0, -1);
            }
            results.push_back(lists);
        }
        for (size_t i = 0; i < cameras.size(); ++i) {
            SCOPED_TRACE(i);
            // Stops before the indexing below could run past the shorter list. Index 0 holds the
            // run on one thread, index 1 the run on four.
            ASSERT_EQ(results[0][i].size(), results[1][i].size());
            for (size_t k = 0; k < results[0][i].size(); ++k) {
                EXPECT_EQ(results[0][i][k].i0, results[1][i][k].i0);
                EXPECT_EQ(results[0][i][k].i1, results[1][i][k].i1);
                EXPECT_EQ(results[0][i][k].i2, results[1][i][k].i2);
            }
        }
    }
}

TEST(LocalTriangulation, AnEmptyCloudGivesEveryCameraAnEmptyList) {
    const std::vector<Point3d> none;
    const std::vector<Matrix<double>> cameras = camerasAround(5, 4.0);
    std::vector<std::vector<TriangleIndex>> lists(cameras.size(), {TriangleIndex{-1, -1, -1}});
    BlockPool pool(4);
    testing::internal::CaptureStdout();
    triLocal(pool, {&none, &cameras, &lists, 0.003f});
    std::string lines;
    // The lines are identical, so the order in which the four threads finish does not matter to
    // the comparison.
    for (int k = 0; k < 5; ++k) lines += "              0 triLocal.size()\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
    for (const std::vector<TriangleIndex>& list : lists) EXPECT_TRUE(list.empty());
}

TEST(LocalTriangulation, RefusesAJobThatDoesNotFit) {
    const std::vector<Point3d> points = planeGrid();
    const std::vector<Matrix<double>> cameras = camerasAround(3, 4.0);
    std::vector<std::vector<TriangleIndex>> lists(2);
    BlockPool pool(1);
    // Three cameras against two lists. The refusal is a thrown text, not a std::exception, so the
    // expected type has to be const char*.
    EXPECT_THROW(triLocal(pool, {&points, &cameras, &lists, 0.0f}), const char*);
    std::vector<TriangleIndex> out;
    EXPECT_THROW(triLocalCamera(Matrix<double>(3, 4), points, 0.0f, out), const char*);
}

TEST(LocalTriangulation, PointNormalsFromSmallTriangles) {
    // Triangles counter-clockwise from +z give +z.
    const std::vector<Point3d> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {6, 0, 0},
                                         {3, 4, 0}, {9, 9, 9}, {2, 2, 0}, {3, 3, 0}};
    struct Case {
        const char* name;
        std::vector<std::vector<TriangleIndex>> lists;
        std::vector<Point3d> normals;  // of points 0 .. 4
        int64_t without;
    };
    const Point3d up{0, 0, 1}, none{};
    // Points 0, 3 and 4 have sides 6 + 5 + 5 = 16, which is already too long; points 1, 3 and 4
    // have 5 + 5 + 4.47 = 14.47 and count. The collinear 0, 6 and 7 measure only 8.49, so it is
    // their zero cross product, not the limit, that leaves 6 and 7 without a normal. The opposite
    // windings sit in two lists, which shows that the sum runs across cameras.
    const Case cases[] = {
        {"a small triangle", {{{0, 1, 2}}}, {up, up, up, none, none}, 5},
        // Sides 6, 5 and 5.
        {"perimeter 16.0 adds nothing", {{{0, 3, 4}}}, {none, none, none, none, none}, 8},
        {"perimeter just below 16", {{{1, 3, 4}}}, {none, up, none, up, up}, 5},
        {"opposite windings cancel", {{{0, 1, 2}}, {{0, 2, 1}}}, {none, none, none, none, none}, 8},
        {"a degenerate triangle adds zero", {{{0, 1, 2}, {0, 6, 7}}}, {up, up, up, none, none}, 5},
        {"no lists", {}, {none, none, none, none, none}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count covers all eight points, also 5 to 7, whose normals are not compared one by
        // one. Starting at -1 shows up a call that leaves it unset.
        int64_t without = -1;
        const std::vector<Point3d> n = pointNormalsFromTriangles(points, c.lists, without);
        ASSERT_EQ(n.size(), points.size());
        EXPECT_EQ(without, c.without);
        for (size_t i = 0; i < c.normals.size(); ++i) {
            EXPECT_NEAR(n[i].x, c.normals[i].x, 1e-12) << i;
            EXPECT_NEAR(n[i].y, c.normals[i].y, 1e-12) << i;
            EXPECT_NEAR(n[i].z, c.normals[i].z, 1e-12) << i;
        }
    }
}
