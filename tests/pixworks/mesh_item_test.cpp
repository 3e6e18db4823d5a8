// The mesh item reader: what it takes from "tria", "pns" and "visu", and
// every kind of member it refuses before anything reads beyond an array.
#include "mesh_item.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "mesh_test_files.h"
#include "synthetic_mesh.h"

namespace {

// Returns a reference into the group, so writing through it changes the member that the reader
// will see.
cArray& member_array(psv& group, const char* key) { return group[key].rCa(); }

// Addresses one number of an array: column is the component 0 to 2, row the vertex, triangle or
// point. T must match the element type of the array, since the cast checks nothing.
template <class T>
T& element(psv& group, const char* key, int column, int row) {
    return *reinterpret_cast<T*>(member_array(group, key).getOffset(column, row, 0));
}

void replace_member(psv& group, const char* key, const cArray& array) {
    // The old member goes first, so the key can be declared again with an array of another type or
    // shape.
    group.remove(key, true);
    group.declare(key, array, true);
}

}  // namespace

TEST(MeshItem, ReadsTheListsOfATriaMember) {
    TriangleMesh cube = synthetic_mesh::cube(2.0f, {1, 2, 3});
    TriangleMesh read = read_mesh(mesh_value(cube), "cply");
    // The sizes are asserted because the loop and the checks below index these lists.
    ASSERT_EQ(read.vertices.size(), 8u);
    ASSERT_EQ(read.triangles.size(), 12u);
    ASSERT_EQ(read.colours.size(), 12u);
    for (size_t t = 0; t < 12; ++t) {
        EXPECT_EQ(read.triangles[t].i0, cube.triangles[t].i0);
        EXPECT_EQ(read.triangles[t].i2, cube.triangles[t].i2);
        EXPECT_EQ(read.colours[t].z, cube.colours[t].z);
    }
    // The cube has size 2 around (1, 2, 3), so its corners lie 1 away from that point: x = 1 + 1 =
    // 2 at vertex 7 and z = 3 - 1 = 2 at vertex 0.
    EXPECT_EQ(read.vertices[7].x, 2.0f);
    EXPECT_EQ(read.vertices[0].z, 2.0f);

    // Lists without rows are a valid mesh: they come back empty and are not refused.
    TriangleMesh none = read_mesh(mesh_value(synthetic_mesh::empty_mesh()), "cply");
    EXPECT_TRUE(none.vertices.empty() && none.triangles.empty() && none.colours.empty());
}

TEST(MeshItem, TheTriangleCountIsThatOfTricolorsAndExtraIndexRowsAreLeft) {
    psv tria = mesh_value(synthetic_mesh::cube());
    // One index row more than the cube's 12 colours. The first 12 rows are the cube's own, and row
    // 12 names vertex 99 although there are just 8 vertices. The read still succeeds with 12
    // triangles, so rows past the colour count are neither used nor range checked.
    cArray longer(Int, 3, 13, 1);
    std::memcpy(longer.getOffset(0, 0, 0), member_array(tria, "Indices").getOffset(0, 0, 0),
                12 * 3 * 4);
    *reinterpret_cast<int32_t*>(longer.getOffset(0, 12, 0)) = 99;
    replace_member(tria, "Indices", longer);
    EXPECT_EQ(read_mesh(tria, "cply").triangles.size(), 12u);
}

// Each case spoils one thing in a mesh of 3 vertices and 1 triangle and compares the full message.
// Valid indices are therefore 0 to 2, and the index cases use the nearest values outside, 3 and
// -1. Infinity is tried with a minus sign and NaN in the last vertex row, so a check of the first
// row or of an upper limit alone would not do.
TEST(MeshItem, RefusesEveryBrokenTriaMemberNamingTheStepAndMember) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::function<void(psv&)> breakIt;
        const char* expected;
    } cases[] = {
        {"Int Vertices", [](psv& t) { replace_member(t, "Vertices", cArray(Int, 3, 3, 1)); },
         "cply: [tria.Vertices] is 3 x 3 x 1 Int, it must be 3 x rows x 1 Float"},
        {"Vertices an Int value",
         [](psv& t) {
             // Here the member is a plain number and not an array at all, which has its own
             // message because there is no shape to report.
             t.remove("Vertices", true);
             t.declare("Vertices", 3, true);
         },
         "cply: [tria.Vertices] is Int, it must be an Array"},
        {"Vertices of width 2",
         [](psv& t) { replace_member(t, "Vertices", cArray(Float, 2, 3, 1)); },
         "cply: [tria.Vertices] is 2 x 3 x 1 Float, it must be 3 x rows x 1 Float"},
        {"Tricolors of depth 2",
         [](psv& t) { replace_member(t, "Tricolors", cArray(Float, 3, 1, 2)); },
         "cply: [tria.Tricolors] is 3 x 1 x 2 Float, it must be 3 x rows x 1 Float"},
        {"Float Indices", [](psv& t) { replace_member(t, "Indices", cArray(Float, 3, 1, 1)); },
         "cply: [tria.Indices] is 3 x 1 x 1 Float, it must be 3 x rows x 1 Int"},
        {"no Indices", [](psv& t) { t.remove("Indices", true); }, "cply: [tria.Indices] not found"},
        {"no Tricolors", [](psv& t) { t.remove("Tricolors", true); },
         "cply: [tria.Tricolors] not found"},
        {"Indices shorter than Tricolors",
         [](psv& t) { replace_member(t, "Indices", cArray(Int, 3, 0, 1)); },
         "cply: [tria.Indices] has 0 rows, fewer than the 1 of [tria.Tricolors]"},
        {"an index of N", [](psv& t) { element<int32_t>(t, "Indices", 2, 0) = 3; },
         "cply: [tria.Indices] row 0 names vertex 3, outside 0 to 2"},
        {"an index of -1", [](psv& t) { element<int32_t>(t, "Indices", 1, 0) = -1; },
         "cply: [tria.Indices] row 0 names vertex -1, outside 0 to 2"},
        {"a NaN coordinate", [nan](psv& t) { element<float>(t, "Vertices", 1, 2) = nan; },
         "cply: [tria.Vertices] row 2 holds a value that is not finite"},
        {"an infinite colour",
         [infinity](psv& t) { element<float>(t, "Tricolors", 0, 0) = -infinity; },
         "cply: [tria.Tricolors] row 0 holds a value that is not finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new value for each case, so that the damage of one does not carry over to the next.
        psv tria = mesh_value(synthetic_mesh::one_triangle());
        c.breakIt(tria);
        EXPECT_EQ(mesh_test::thrown_by([&] { read_mesh(tria, "cply"); }), c.expected);
    }
    psv notStruct;
    // A value that is not a Struct has no members to look up, so it must be refused before the
    // first lookup. The other step name shows that the message takes it from the argument.
    notStruct.init(Int);
    EXPECT_EQ(mesh_test::thrown_by([&] { read_mesh(notStruct, "glance"); }),
              "glance: [tria] is no Struct");
}

TEST(MeshItem, ReadsAndRefusesPointClouds) {
    // 3 columns by 2 rows give 6 points. Laid out row by row, point 4 is column 1 of row 1 (4 = 1
    // * 3 + 1), hence y = 1, and colour 2 belongs to the last column of row 0.
    ColouredPoints grid = synthetic_mesh::point_grid(3, 2);
    ColouredPoints read = read_point_cloud(point_cloud_value(grid), "cply", "pns");
    ASSERT_EQ(read.points.size(), 6u);
    ASSERT_EQ(read.colours.size(), 6u);
    EXPECT_EQ(read.points[4].y, 1.0f);
    EXPECT_EQ(read.colours[2].x, 255.0f);

    const struct {
        const char* name;
        std::function<void(psv&)> change;
        const char* expected;
    } cases[] = {
        {"more colours than points are left",
         [](psv& c) { replace_member(c, "Colors", cArray(Float, 3, 9, 1)); }, ""},
        {"Colors shorter than Points",
         [](psv& c) { replace_member(c, "Colors", cArray(Float, 3, 5, 1)); },
         "glance: [visu.Colors] has 5 rows, fewer than the 6 of [visu.Points]"},
        {"no Points", [](psv& c) { c.remove("Points", true); }, "glance: [visu.Points] not found"},
        {"Double Points", [](psv& c) { replace_member(c, "Points", cArray(Double, 3, 6, 1)); },
         "glance: [visu.Points] is 3 x 6 x 1 Double, it must be 3 x rows x 1 Float"},
        {"a NaN point", [](psv& c) { element<float>(c, "Points", 0, 5) = std::nanf(""); },
         "glance: [visu.Points] row 5 holds a value that is not finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        psv cloud = point_cloud_value(grid);
        c.change(cloud);
        // Read as "visu" for "glance", where the good cloud above was "pns" for "cply": both names
        // in the messages have to follow the arguments. The case with 5 colours for 6 points is
        // refused, while 9 colours are more than enough.
        EXPECT_EQ(mesh_test::thrown_by([&] { read_point_cloud(cloud, "glance", "visu"); }),
                  c.expected);
    }
}
