#pragma once

// The real readers that the mesh tests open every written file with: assimp
// (assimp-utils) and osgconv (openscenegraph, with its OpenFlight and PLY
// readers), both installed by tools/setup.sh. Tests skip, saying so, only
// when a reader's program is missing.

#include <array>
#include <string>
#include <vector>

#include "mesh_item.h"
#include "openflight_writer.h"

namespace mesh_readers {

// Whether `program` is found on PATH.
bool installed(const std::string& program);

// Skips the test when `program` is not installed.
#define SKIP_WITHOUT_READER(program)                                                          \
    if (!mesh_readers::installed(program))                                                    \
    GTEST_SKIP() << program                                                                   \
                 << " is not installed (tools/setup.sh installs it); the file is not opened " \
                    "by a real reader"

// "assimp info --raw" of a file: whether it loaded, the vertex and face
// counts it prints (-1 when absent) and its whole output.
struct AssimpInfo {
    bool loaded = false;
    long vertices = -1;
    long faces = -1;
    std::string text;
};
AssimpInfo assimp_info(const std::string& file);

// Converts `file` with osgconv into `converted` (its extension picks the
// writer) and returns the converted file's text; "" when osgconv fails.
std::string osgconv(const std::string& file, const std::string& converted);

// A Wavefront OBJ as osgconv writes it: every "v" position, and every face
// as the positions of its three corners, in their order.
struct ObjText {
    std::vector<Point3f> positions;
    std::vector<std::array<Point3f, 3>> faces;
};
ObjText parse_obj(const std::string& text);

// One osg::Geometry of an .osgt file: its vertex array, its colour array
// (RGBA from 0 to 1) and that array's binding (BIND_OVERALL, BIND_PER_VERTEX).
struct OsgGeometry {
    std::vector<Point3f> vertices;
    std::vector<std::array<float, 4>> colours;
    std::string colourBinding;
};
std::vector<OsgGeometry> parse_osgt(const std::string& text);

// The vertex of `mesh` at `p`, within the six digits the readers print; -1
// for none.
long vertex_at(const TriangleMesh& mesh, const Point3f& p);
// The triangle of `mesh` with these corners in its winding, starting at any
// corner; -1 for none.
long triangle_at(const TriangleMesh& mesh, const Point3f& a, const Point3f& b, const Point3f& c);

// Expectations on what the readers make of a written file:
// assimp loads it with these counts;
void expect_assimp_counts(const std::string& file, size_t vertices, size_t faces);
// osgconv's OBJ of an OpenFlight file holds the mesh's N positions and T
// triangles, each in its winding;
void expect_obj_holds(const std::string& objText, const TriangleMesh& mesh);
// osgconv's .osgt of an OpenFlight file colours each triangle t as palette
// colour palEntryInd of `palette` at its entry's intensity.
void expect_palette_colours(const std::string& osgtText, const TriangleMesh& mesh,
                            const FltPaletteBuilder& palette);

}  // namespace mesh_readers
