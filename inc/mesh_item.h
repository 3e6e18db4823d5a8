#pragma once

#include <vector>

#include "delaunay.h"
#include "vectors.h"

class cArray;
class psv;

// The mesh and point-cloud members of data items, as lists. "tria" is a
// coloured triangle mesh: "Vertices" (Float, 3 x N: x, y, z), "Tricolors"
// (Float, 3 x T: red, green, blue from 0 to 255 of each triangle) and
// "Indices" (Int, 3 x T or more rows: three vertex indices per triangle).
// "pns" and "visu" carry a point cloud as "Points" and "Colors" (Float,
// 3 x N each). Every array is 3 x rows x 1, one triple after the other.

// A coloured triangle mesh: triangle t has colour colours[t] (x red, y green,
// z blue), and every index lies in 0 to vertices.size() - 1.
struct TriangleMesh {
    std::vector<Point3f> vertices;
    std::vector<TriangleIndex> triangles;
    std::vector<Point3f> colours;
};

// Points with one colour each (x red, y green, z blue).
struct ColouredPoints {
    std::vector<Point3f> points;
    std::vector<Point3f> colours;
};

// Reads the "tria" member value `tria` (a Struct) into lists, after checking
// every member: each array is Float (Int for "Indices") and 3 x rows x 1,
// "Indices" has at least as many rows as "Tricolors", every index lies in
// 0 to N - 1 and every coordinate and colour is finite. T is the row count of
// "Tricolors". A member that breaks a rule throws a text naming `step`, the
// member ("tria.Indices") and the rule; nothing is read beyond an array.
TriangleMesh read_mesh(const psv& tria, const char* step);

// Reads a point-cloud member value (`member` "pns" or "visu", a Struct):
// "Points" and "Colors" as above, "Colors" with at least as many rows as
// "Points" (N is the row count of "Points"), every value finite. Other
// members are not looked at. Failures as for read_mesh.
ColouredPoints read_point_cloud(const psv& cloud, const char* step, const char* member);

// The two arrays of a point-cloud member value, checked as read_point_cloud
// checks them, without a copy: `rows` rows of each are the cloud. The
// arrays stay the cloud's and live as long as its members.
struct PointCloudArrays {
    const cArray* points = nullptr;
    const cArray* colours = nullptr;
    int rows = 0;
};
PointCloudArrays checked_point_cloud(const psv& cloud, const char* step, const char* member);

// The value of a "tria" member holding `mesh` (a Struct with the three arrays).
psv mesh_value(const TriangleMesh& mesh);
// The value of a "pns" or "visu" member holding "Points" and "Colors".
psv point_cloud_value(const ColouredPoints& cloud);
