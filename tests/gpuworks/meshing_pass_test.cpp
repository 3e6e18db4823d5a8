// The meshing pass's own steps on the CPU: the keys, the grid scales and the
// automatic search, the ellipsoid, the trimming box, the trim and the
// centroid refinement.
#include "meshing_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cNameSpace.h"
#include "geometry_test_support.h"
#include "meshing_pns.h"

namespace {

using geometry_test::capturedStdout;
using geometry_test::thrownText;
using meshing_scene::meshingParams;

// The search resumes one character past each hit rather than past the whole match, so overlapping
// matches count too. The merge test passes a part that ends in a newline, which makes the result a
// count of output lines.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(MeshingPass, ReadsTheSixKeysAndRefusesADepthTheOctreeCannotRun) {
    const MeshingKeys keys = readMeshingKeys(meshingParams());
    EXPECT_EQ(keys.unitMerge, 1);
    EXPECT_EQ(keys.fovTranc, 10);
    EXPECT_FLOAT_EQ(keys.unitSize, 0.003f);
    EXPECT_FLOAT_EQ(keys.unitFact, 8.0f);
    EXPECT_EQ(keys.poissOrder, 6);
    EXPECT_EQ(keys.expandTris, 1);

    struct Case {
        const char* name;
        std::function<void(psv&)> change;
        const char* failure;
    };
    // Each case makes one change to a full parameter set and expects the whole message, so a
    // change in wording fails as well. The depths 2 and 15 sit just outside the two ends of 3 to
    // 14.
    const Case cases[] = {
        {"no block", [](psv& p) { p.remove("meshing", true); }, "[meshing] not found"},
        {"no unitMerge", [](psv& p) { p["meshing"].remove("unitMerge", true); },
         "[unitMerge] not found"},
        {"no expandTris", [](psv& p) { p["meshing"].remove("expandTris", true); },
         "[expandTris] not found"},
        {"unitFact an Int",
         [](psv& p) {
             // The key is removed and declared again with an int literal, so the name is still
             // found and only its type differs.
             p["meshing"].remove("unitFact", true);
             p["meshing"].declare("unitFact", 1, true);
         },
         "[unitFact] must be Float"},
        {"poissOrder 2", [](psv& p) { p["meshing"]["poissOrder"].rInt() = 2; },
         "meshing: [meshing.poissOrder] is 2, it must lie in 3 to 14: the depths the Poisson "
         "octree can run"},
        {"poissOrder 15", [](psv& p) { p["meshing"]["poissOrder"].rInt() = 15; },
         "meshing: [meshing.poissOrder] is 15, it must lie in 3 to 14: the depths the Poisson "
         "octree can run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each case keeps one case's removal from causing the failure the next one
        // expects.
        psv params = meshingParams();
        c.change(params);
        EXPECT_EQ(thrownText([&] { readMeshingKeys(params); }), c.failure);
    }
    // At set-up only the depth is checked, and only when it is there.
    psv shallow = meshingParams();
    shallow["meshing"]["poissOrder"].rInt() = 0;
    EXPECT_EQ(thrownText([&] { checkMeshingKeys(shallow); }),
              "meshing: [meshing.poissOrder] is 0, it must lie in 3 to 14: the depths the "
              "Poisson octree can run");
    // A set with no meshing block passes this check, while readMeshingKeys refuses it in the first
    // case above.
    psv none;
    none.init(Struct);
    EXPECT_EQ(thrownText([&] { checkMeshingKeys(none); }), "");
    EXPECT_EQ(thrownText([&] { checkMeshingKeys(meshingParams()); }), "");
}

// The expected values follow W * unitFact / 38.4 cut down to an integer, not rounded: 640 at
// factor 1 gives 16.67 and so 16, and factor 0.01 gives 0.17 and so 0, which is returned without
// an error.
TEST(MeshingPass, GridScalesOfTheFrameWidth) {
    struct Case {
        int W;
        float unitFact;
        int scale;
    };
    for (const Case& c : {Case{640, 1.0f, 16}, Case{640, 0.5f, 8}, Case{1280, 1.0f, 33},
                          Case{640, 4.0f, 66}, Case{640, 0.01f, 0}}) {
        SCOPED_TRACE(std::to_string(c.W) + " " + std::to_string(c.unitFact));
        EXPECT_EQ(gridScale(c.W, c.unitFact), c.scale);
    }
    // Level 9 gives 14 and level 15 gives 24: W / 384 as a double first.
    const int expected[] = {3, 5, 6, 8, 10, 11, 13, 14, 16, 18, 20, 21, 23, 24, 26, 28};
    // Levels 2 to 17 follow level * 640 / 384 cut to an integer, as 3.33 becomes 3 at level 2.
    // Levels 9 and 15 would be exactly 15 and 25, yet the table holds 14 and 24, so reordering the
    // arithmetic or changing its precision can fail here.
    for (int level = 2; level <= 17; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(searchScale(640, level), expected[level - 2]);
    }
    // 640 * 1e30 / 38.4 is about 1.7e31, far above the int32 limit, so the range has to be tested
    // before the conversion.
    EXPECT_EQ(thrownText([] { gridScale(640, 1e30f); }),
              "meshing: [meshing.unitFact] gives a grid scale outside int32");
}

// Fifty pairs along x, each pair inside one cell of 1/14 and the pairs two
// cells apart: at scale 14 every pair merges, finer grids split every pair,
// coarser ones leave some cells with one point (unitMerge 2).
TEST(MeshingPass, TheAutomaticSearchKeepsTheFirstLevelOfMostPoints) {
    std::vector<Point3d> points, colours;
    for (int m = 0; m < 50; ++m)
        for (double f : {0.02, 0.98}) {
            // At scale 14 pair m falls in x cell 2m. Its points are 0.96 / 14 apart, which at the
            // next scale, 16, is 1.1 cells, so no cell can hold both. With y and z at 0.01 all
            // points stay in cell 0 on those axes even at scale 28, and x alone decides the
            // merging.
            points.push_back({(2 * m + f) / 14.0, 0.01, 0.01});
            colours.push_back({10, 20, 30});
        }
    MeshingKeys keys = readMeshingKeys(meshingParams());
    keys.unitMerge = 2;
    // A factor of 0 selects the automatic search over the levels.
    keys.unitFact = 0.0f;
    std::vector<Point3d> merged, mergedColours;
    const std::string out =
        capturedStdout([&] { mergeCloud(points, colours, 640, keys, merged, mergedColours); });
    // One line is printed for each of the 16 levels, 2 to 17.
    EXPECT_EQ(countOf(out, " newrvert.size()\n"), 16) << out;
    EXPECT_NE(out.find("             50 newrvert.size()\n"), std::string::npos) << out;
    // The winning level is printed times 0.1, so 0.9 means level 9, whose scale at W 640 is 14.
    EXPECT_NE(out.find("            0.9 maxInd*0.1\n"), std::string::npos) << out;
    EXPECT_EQ(merged.size(), 50u);
    ASSERT_EQ(mergedColours.size(), 50u);
    // A merged point is the mean of its cell: (0.02 + 0.98) / 2 = 0.5 cells for the first pair.
    EXPECT_NEAR(merged[0].x, 0.5 / 14.0, 1e-6);

    // A grid factor above 0 builds one grid and searches nothing.
    keys.unitFact = 14.0f * 38.4f / 640.0f;
    const std::string one =
        capturedStdout([&] { mergeCloud(points, colours, 640, keys, merged, mergedColours); });
    EXPECT_EQ(one, "");
    EXPECT_EQ(merged.size(), 50u);

    // No level yields a point: the merged set is empty and level 0 wins.
    keys.unitFact = 0.0f;
    // The cloud has 100 points, so no cell of any grid can reach 101.
    keys.unitMerge = 101;
    const std::string none =
        capturedStdout([&] { mergeCloud(points, colours, 640, keys, merged, mergedColours); });
    EXPECT_NE(none.find("              0 maxInd*0.1\n"), std::string::npos) << none;
    // The output vectors still held 50 points from the call before, so this also shows that
    // mergeCloud discards their old contents.
    EXPECT_TRUE(merged.empty());
}

TEST(MeshingPass, TheEllipsoidReachesRAcrossAndTwiceRAlongZ) {
    struct Case {
        Point3d p;
        bool inside;
    };
    // The bound is x^2/r^2 + y^2/r^2 + z^2/(2r)^2 < 1 with r = 10. Points on the surface, such as
    // (0, 0, 20), give exactly 1 and are outside; (5, 5, 10) gives 0.75 and is inside.
    const Case cases[] = {{{0, 0, 19.9}, true}, {{9.99, 0, 0}, true},  {{0, 0, 20}, false},
                          {{10, 0, 0}, false},  {{0, -10, 0}, false},  {{7, 7.2, 2}, false},
                          {{5, 5, 10}, true},   {{0, 0, -19.99}, true}};
    std::vector<Point3d> points, colours;
    std::vector<Point3d> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.x) + " " + std::to_string(c.p.y) + " " +
                     std::to_string(c.p.z));
        EXPECT_EQ(insideEllipsoid(c.p.x, c.p.y, c.p.z, 10), c.inside);
        points.push_back(c.p);
        // The colour carries the point's z as a tag. The z values of the points kept all differ,
        // so a colour that slips to another point shows up below.
        colours.push_back({c.p.z, 0, 0});
        if (c.inside) expected.push_back(c.p);
    }
    truncateToEllipsoid(points, colours, 10);
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].z, expected[i].z) << i;
        EXPECT_EQ(colours[i].x, expected[i].z) << "colours follow their points";
    }
}

TEST(MeshingPass, TheTrimBoxStartsAtPlusMinus100) {
    // With no points the starting values remain, and the minimum lies above the maximum, so
    // nothing can be strictly inside.
    const TrimBox empty = trimBox({});
    EXPECT_EQ(empty.lo.x, 100.0);
    EXPECT_EQ(empty.hi.z, -100.0);
    // Each axis tests one situation: x lies wholly above 100, y within the starting range and z
    // wholly below -100. Only y gets both its limits from the points.
    const TrimBox far = trimBox({{150, 1, -120}, {160, 2, -130}});
    EXPECT_EQ(far.lo.x, 100.0) << "a cloud above 100 keeps 100 as its minimum";
    EXPECT_EQ(far.hi.x, 160.0);
    EXPECT_EQ(far.lo.y, 1.0);
    EXPECT_EQ(far.hi.y, 2.0);
    EXPECT_EQ(far.lo.z, -130.0);
    EXPECT_EQ(far.hi.z, -100.0) << "a cloud below -100 keeps -100 as its maximum";
}

TEST(MeshingPass, TrimKeepsVerticesStrictlyInsideAndTheirTriangles) {
    TrimBox box;
    box.lo = {-1, -1, -1};
    box.hi = {1, 1, 1};
    const std::vector<Point3f> vertices = {{0, 0, 0},         {0.5f, 0, 0}, {0, 0.5f, 0},
                                           {-1, 0.2f, 0},     {0.2f, 1, 0}, {0.8f, 0.7f, 0},
                                           {0.1f, 0.1f, 0.9f}};
    const std::vector<TriangleIndex> triangles = {
        {0, 1, 2}, {0, 3, 2}, {1, 4, 5}, {1, 5, 2}, {0, 6, 1}};
    struct Case {
        const char* name;
        int32_t radius;
        std::vector<TriangleIndex> kept;
        size_t vertices;
    };
    // Vertices 3 and 4 lie on the box's minimum and maximum, 5 outside the
    // ellipsoid of radius 1.
    const Case cases[] = {
        {"the box", 10, {{0, 1, 2}, {1, 3, 2}, {0, 4, 1}}, 5},
        {"the ellipsoid too", 1, {{0, 1, 2}, {0, 3, 1}}, 4},
        {"nothing inside", 0, {}, 0},
    };
    // Kept vertices are renumbered in their old order. In the first case 3 and 4 go, so 5 becomes
    // 3 and 6 becomes 4, and triangle {1, 5, 2} turns into {1, 3, 2}. With radius 1, vertex 5
    // gives 0.64 + 0.49 = 1.13 and goes too, so 6 becomes 3. A triangle that loses one corner is
    // dropped whole.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshedSurface mesh = trimSurface(vertices, triangles, box, c.radius);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        ASSERT_EQ(mesh.triangles.size(), c.kept.size());
        for (size_t k = 0; k < c.kept.size(); ++k) {
            EXPECT_EQ(mesh.triangles[k].i0, c.kept[k].i0) << k;
            EXPECT_EQ(mesh.triangles[k].i1, c.kept[k].i1) << k;
            EXPECT_EQ(mesh.triangles[k].i2, c.kept[k].i2) << k;
        }
    }
    EXPECT_TRUE(trimSurface(vertices, triangles, TrimBox(), 10).vertices.empty())
        << "the box of no points keeps nothing";
    EXPECT_EQ(thrownText([&] {
                  // There are seven vertices, so 7 is the first index out of range.
                  trimSurface(vertices, {{0, 1, 7}}, box, 10);
              }),
              "trimSurface: a triangle indexes past the vertices");
}

TEST(MeshingPass, RefinementSplitsTrianglesAboveTheArea) {
    struct Case {
        const char* name;
        double leg;
        int32_t iterations;
        size_t vertices;
        size_t triangles;
    };
    // |n| = leg^2: 0.01 splits (root 0.1), 0.0025 (root exactly 0.05) not.
    const Case cases[] = {
        {"|n| 0.01", 0.1, 1, 4, 3},
        {"|n| 0.0025", 0.05, 1, 3, 1},
        {"|n| 0.01 twice", 0.1, 2, 7, 9},
        {"|n| 1 twice", 1.0, 2, 7, 9},
        {"no iterations", 1.0, 0, 3, 1},
        {"negative iterations", 1.0, -3, 3, 1},
        {"|n| 0.01 three times", 0.1, 3, 7, 9},
        // Rounds after the first that splits nothing change nothing.
        {"|n| 1 as often as an int allows", 1.0, INT32_MAX, 367, 729},
    };
    // A split divides |n| by three, and a triangle splits while the root of |n| is above 0.05.
    // From 0.01 the children have root 0.058 and split, the next have 0.033 and stay, so a third
    // round adds nothing. From 1 there are six rounds: 3^6 = 729 triangles and 3 + (1 + 3 + 9 + 27
    // + 81 + 243) = 367 vertices. The INT32_MAX case is practical only if the loop ends once a
    // round splits nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshedSurface mesh;
        // The right angle sits at the second corner, so the centroid's x and y differ and swapped
        // coordinates would be noticed.
        mesh.vertices = {{0, 0, 0}, {c.leg, 0, 0}, {c.leg, c.leg, 0}};
        mesh.triangles = {{0, 1, 2}};
        refineByCentroids(mesh, c.iterations);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_EQ(mesh.triangles.size(), c.triangles);
        if (c.vertices == 4) {
            EXPECT_NEAR(mesh.vertices[3].x, 2 * c.leg / 3, 1e-12);
            EXPECT_NEAR(mesh.vertices[3].y, c.leg / 3, 1e-12);
            // Each child keeps one parent edge in its direction and ends at the new vertex 3, so
            // the winding, and with it the side the normal points to, is preserved.
            const int32_t expected[3][3] = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(mesh.triangles[size_t(k)].i0, expected[k][0]);
                EXPECT_EQ(mesh.triangles[size_t(k)].i1, expected[k][1]);
                EXPECT_EQ(mesh.triangles[size_t(k)].i2, expected[k][2]);
            }
        }
    }
}
