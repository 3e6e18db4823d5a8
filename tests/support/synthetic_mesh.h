#pragma once

#include <string>
#include <vector>

#include "mesh_item.h"
#include "psv.h"

// Meshes and point clouds made in the test, for the mesh writers, the step
// cply, the textured export and the viewer, with the items and recorded item
// files that carry them. Every triangle winds counter-clockwise seen from
// outside (closed meshes) or from +z (flat ones), and colours are channels
// from 0 to 255, one per triangle (x red, y green, z blue).
namespace synthetic_mesh {

// (0, 0, 0), (1, 0, 0), (0, 1, 0), one triangle coloured (255, 128.7, 0).
TriangleMesh one_triangle();
// The tetrahedron of alternate unit-cube corners (±1), four faces of four colours.
TriangleMesh tetrahedron();
// Two triangles sharing the edge (1, 0, 0)-(0, 1, 0), at an angle to each other.
TriangleMesh shared_edge();
// An axis-aligned cube: 8 corners, 12 triangles, each face (two triangles)
// in one of six colours: +x red, -x cyan, +y green, -y magenta, +z blue,
// -z yellow.
TriangleMesh cube(float side = 1.0f, Point3f centre = {});
// A geodesic sphere: each face of an icosahedron cut into frequency^2
// triangles, vertices on the sphere, shared: 10 f^2 + 2 vertices and 20 f^2
// triangles. Colours follow the face normals. frequency 316 gives about
// 1 M vertices and 2 M triangles.
TriangleMesh icosphere(int frequency, float radius = 1.0f);
// A flat grid in z = 0 of columns x rows unit cells, two triangles each; the
// default is a 2:1 strip.
TriangleMesh strip(int columns = 2, int rows = 1);
// A grid of columns x rows cells over [0, columns] x [0, rows] with heights
// z = sin(x / 7) cos(y / 5) * 3: 2 * columns * rows triangles in colours of
// the height.
TriangleMesh height_field(int columns, int rows);
// one_triangle() with a fourth vertex (5, 5, 5) that no triangle uses.
TriangleMesh with_unused_vertex();
// Two zero-area triangles: one with a repeated vertex, one of three
// collinear vertices.
TriangleMesh degenerate();
// No vertices, no triangles.
TriangleMesh empty_mesh();

// A grid of columns x rows points spacing apart in z = 0, coloured by position.
ColouredPoints point_grid(int columns, int rows, float spacing = 1.0f);

// A data item (eventType 1002) with "tria" holding the mesh.
psv mesh_item(const TriangleMesh& mesh);
// A data item with the point cloud as `member` ("pns" or "visu").
psv cloud_item(const ColouredPoints& cloud, const char* member = "pns");

// The stream header a recording of mesh items starts with (1 x 1 u_1x16
// frames, as the replay steps need a frame shape).
psv recording_header();
// Writes a recorded item file, the form the replay steps read: the header,
// the items, the end item.
void write_item_file(const std::string& path, const std::vector<psv>& items);

}  // namespace synthetic_mesh
