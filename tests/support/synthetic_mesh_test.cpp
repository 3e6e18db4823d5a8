// The synthetic meshes are what the mesh tests rely on: counts, valid
// indices, closed surfaces wound outward, flat ones facing +z, and the item
// form that the mesh item reader takes back.
#include "synthetic_mesh.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

namespace {

using namespace synthetic_mesh;

// Chooses the checks beyond counts, indices and colours: Closed tests edges and volume, Flat the
// direction of each triangle, Other nothing more.
enum class Shape { Closed, Flat, Other };

struct MeshCase {
    const char* name;
    std::function<TriangleMesh()> make;
    // Expected counts; the number of colours is held to the triangle count too.
    size_t vertices;
    size_t triangles;
    Shape shape;
};

// Sums a . (b x c) / 6, the signed volume of the tetrahedron each triangle spans with the origin.
// On a closed surface the parts outside cancel, so the sum does not depend on where the mesh lies;
// it is positive when the triangles wind outward and negative when they wind inward. The indices
// must be valid.
double signed_volume(const TriangleMesh& mesh) {
    double volume = 0;
    for (const TriangleIndex& t : mesh.triangles) {
        const Point3f &a = mesh.vertices[t.i0], &b = mesh.vertices[t.i1], &c = mesh.vertices[t.i2];
        volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
                   a.z * (b.x * c.y - b.y * c.x)) /
                  6.0;
    }
    return volume;
}

// Every edge of a closed, consistently wound surface is used once in each direction.
bool edges_pair_up(const TriangleMesh& mesh) {
    std::map<std::pair<int32_t, int32_t>, int> directed;
    for (const TriangleIndex& t : mesh.triangles) {
        for (auto edge :
             {std::make_pair(t.i0, t.i1), std::make_pair(t.i1, t.i2), std::make_pair(t.i2, t.i0)}) {
            // A direction used twice means that two neighbours wind against each other or that
            // more than two triangles meet at the edge.
            if (++directed[edge] > 1) return false;
        }
    }
    for (const auto& [edge, count] : directed) {
        // An edge without its reverse has a triangle on one side only, so the surface is open
        // there.
        if (directed.count({edge.second, edge.first}) == 0) return false;
    }
    return true;
}

}  // namespace

TEST(SyntheticMesh, EachMeshHasItsCountsValidIndicesAndItsWinding) {
    const MeshCase cases[] = {
        {"one triangle", one_triangle, 3, 1, Shape::Flat},
        {"tetrahedron", tetrahedron, 4, 4, Shape::Closed},
        {"shared edge", shared_edge, 4, 2, Shape::Other},
        {"cube", [] { return cube(); }, 8, 12, Shape::Closed},
        {"cube side 20 off centre",
         [] {
             return cube(20.0f, {3, -4, 5});
         },
         8, 12, Shape::Closed},
        {"icosphere 1", [] { return icosphere(1); }, 12, 20, Shape::Closed},
        {"icosphere 5", [] { return icosphere(5, 2.0f); }, 252, 500, Shape::Closed},
        {"strip", [] { return strip(); }, 6, 4, Shape::Flat},
        {"height field", [] { return height_field(4, 3); }, 20, 24, Shape::Other},
        {"unused vertex", with_unused_vertex, 4, 1, Shape::Flat},
        {"degenerate", degenerate, 3, 2, Shape::Other},
        {"empty", empty_mesh, 0, 0, Shape::Other},
    };
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleMesh mesh = c.make();
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        ASSERT_EQ(mesh.triangles.size(), c.triangles);
        ASSERT_EQ(mesh.colours.size(), c.triangles);
        // Comes before the shape checks, whose vertex lookups have no bounds test. A failed ASSERT
        // leaves the whole test, so the cases after it do not run.
        for (const TriangleIndex& t : mesh.triangles) {
            for (int32_t i : {t.i0, t.i1, t.i2})
                ASSERT_TRUE(i >= 0 && i < static_cast<int32_t>(mesh.vertices.size()));
        }
        for (const Point3f& colour : mesh.colours) {
            for (float channel : {colour.x, colour.y, colour.z})
                EXPECT_TRUE(channel >= 0 && channel <= 255);
        }
        if (c.shape == Shape::Closed) {
            EXPECT_TRUE(edges_pair_up(mesh));
            EXPECT_GT(signed_volume(mesh), 0) << "wound outward";
        }
        if (c.shape == Shape::Flat) {
            for (const TriangleIndex& t : mesh.triangles) {
                const Point3f &a = mesh.vertices[t.i0], &b = mesh.vertices[t.i1],
                              &p = mesh.vertices[t.i2];
                // The z component of the cross product of two sides, heights ignored: (0, 0), (1,
                // 0), (0, 1) gives 1, while a clockwise triangle gives a negative value and a
                // zero-area one 0.
                EXPECT_GT((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x), 0) << "faces +z";
            }
        }
    }
}

TEST(SyntheticMesh, IcosphereVerticesLieOnTheSphereAndAreShared) {
    TriangleMesh sphere = icosphere(8, 3.0f);
    // 642 vertices; without sharing, the 1280 triangles would need 3840.
    EXPECT_EQ(sphere.vertices.size(), 10u * 64 + 2);
    for (const Point3f& p : sphere.vertices)
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 3.0, 1e-5);
    // The flat triangles cut inside the sphere, so their volume falls short of its 113.1; the
    // tolerance of 5 % allows about 5.7.
    EXPECT_NEAR(signed_volume(sphere), 4.0 / 3.0 * M_PI * 27.0, 0.05 * 4.0 / 3.0 * M_PI * 27.0);
}

TEST(SyntheticMesh, ItemsCarryTheListsAsTheReaderTakesThem) {
    TriangleMesh cubeMesh = cube(20.0f);
    psv item = mesh_item(cubeMesh);
    EXPECT_EQ(item["eventType"].rInt(), 1002);
    TriangleMesh back = read_mesh(item["tria"], "test");
    ASSERT_EQ(back.vertices.size(), cubeMesh.vertices.size());
    ASSERT_EQ(back.triangles.size(), cubeMesh.triangles.size());
    for (size_t t = 0; t < back.triangles.size(); ++t) {
        EXPECT_EQ(back.triangles[t].i1, cubeMesh.triangles[t].i1);
        EXPECT_EQ(back.colours[t].y, cubeMesh.colours[t].y);
    }
    ColouredPoints grid = point_grid(4, 3, 0.5f);
    for (const char* member : {"pns", "visu"}) {
        SCOPED_TRACE(member);
        ColouredPoints read = read_point_cloud(cloud_item(grid, member)[member], "test", member);
        ASSERT_EQ(read.points.size(), 12u);
        // Points run row by row, four to a row: point 5 is x = 1, y = 1, so its position is 1 *
        // 0.5. Point 11 is x = 3 in the last row, with red 3 * 255 / 3 = 255.
        EXPECT_EQ(read.points[5].x, 0.5f);
        EXPECT_EQ(read.colours[11].x, 255.0f);
    }
}
