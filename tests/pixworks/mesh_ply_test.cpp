// ASCII PLY files of meshes and point clouds: the number text, coordinates
// and colours, the worked example byte for byte, and the files opened by
// assimp and osgconv.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <sstream>

#include "mesh_readers.h"
#include "mesh_test_files.h"
#include "number_text.h"
#include "ply_file.h"
#include "synthetic_mesh.h"

using mesh_test::file_text;
using mesh_test::scratch;
using mesh_test::thrown_by;

namespace {

// %V and %F are markers that mesh_header fills in. The colour properties follow the face list, so
// in a mesh file each triangle has a colour and its vertices have none.
const char* const kMeshHeader =
    "ply\nformat ascii 1.0\ncomment Norvex\nelement vertex %V\nproperty float x\nproperty float y\n"
    "property float z\nelement face %F\nproperty list uchar int vertex_index\nproperty uchar red\n"
    "property uchar green\nproperty uchar blue\nend_header\n";

std::string mesh_header(int vertices, int faces) {
    std::string header = kMeshHeader;
    header.replace(header.find("%V"), 2, std::to_string(vertices));
    header.replace(header.find("%F"), 2, std::to_string(faces));
    return header;
}

// The reference for number_text: a fresh stream prints six significant digits and picks fixed or
// exponent form by size.
std::string stream_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

TEST(PlyNumbers, CoordinatesPrintAsTheStreamPrintsTheirTruncatedValue) {
    const struct {
        float coordinate;
        const char* text;
    } cases[] = {
        {0.5f, "0.5"},
        {2.0f, "2"},
        {-1.23456f, "-1.2345"},
        {3.14159265f, "3.1415"},
        {123.45678f, "123.457"},
        {-0.00009f, "0"},
        {0.0001f, "0.0001"},
        {-0.0f, "0"},
        {99999.99f, "100000"},
        {214748.4f, "214748"},
        {300000.0f, "300000"},
        {-500000.0f, "-500000"},
        {1234567.0f, "1.23457e+06"},
        {3e30f, "3e+30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(number_text(ply_coordinate(c.coordinate)), c.text);
    }
}

// Negative zero keeps its sign here, as a stream prints -0; the plain 0 expected for -0.0f in the
// coordinate test therefore comes from ply_coordinate.
TEST(PlyNumbers, TheNumberTextIsTheStreamDefaultText) {
    // Values around the switches between fixed and exponent form: 0.0001 stays fixed and 1e-5 does
    // not, 999999.4 prints as 999999 and 999999.5 rounds up to 1e+06.
    std::vector<double> values = {0.0,    -0.0,          1.0,      0.1,       1e-5, 1.5e-5,
                                  0.0001, 0.00012345678, 999999.4, 999999.5,  1e6,  123456.5,
                                  1e300,  -1e-300,       INFINITY, -INFINITY, NAN};
    // A fixed seed makes a failing value come back on the next run.
    std::mt19937 generator(38);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-8, 9);
    for (int i = 0; i < 2000; ++i)
        values.push_back(mantissa(generator) * std::pow(10.0, exponent(generator)));
    for (int t = -20000; t <= 20000; t += 7) values.push_back(t * 0.0001);
    for (double value : values) EXPECT_EQ(number_text(value), stream_text(value)) << value;
}

// Casting NaN or a float beyond the int range is undefined in C++, so the last rows pin the
// results: 0 for NaN and the nearest int limit for 1e20 and -1e20.
TEST(PlyNumbers, ColourChannelsTruncateTowardZero) {
    const struct {
        float channel;
        int value;
    } cases[] = {{12.9f, 12}, {0.5f, 0},        {255.0f, 255},     {254.9f, 254}, {-0.5f, 0},
                 {-3.7f, -3}, {1e20f, INT_MAX}, {-1e20f, INT_MIN}, {NAN, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(ply_channel(c.channel), c.value);
    }
}

TEST(PlyFiles, TheWorkedExampleByteForByte) {
    TriangleMesh mesh = synthetic_mesh::one_triangle();
    const std::string path = scratch("worked.ply");
    writePlyMesh(mesh.vertices, mesh.triangles, mesh.colours, path);
    // Each row ends in a space before the newline. The face row is the corner count 3, the indices
    // 0 1 2, then the colour.
    EXPECT_EQ(file_text(path), mesh_header(3, 1) + "0 0 0 \n1 0 0 \n0 1 0 \n3 0 1 2 255 128 0 \n");

    mesh.colours[0] = {12.9f, 0.5f, 255.0f};
    mesh.vertices[1] = {123.45678f, -0.00009f, -1.23456f};
    writePlyMesh(mesh.vertices, mesh.triangles, mesh.colours, path);
    EXPECT_EQ(file_text(path),
              mesh_header(3, 1) + "0 0 0 \n123.457 0 -1.2345 \n0 1 0 \n3 0 1 2 12 0 255 \n");
}

TEST(PlyFiles, ZeroRowsGiveTheHeaderAloneAndAShorterFileReplacesALongerOne) {
    const std::string path = scratch("zero.ply");
    TriangleMesh cube = synthetic_mesh::cube();
    // The cube goes first so that left-over rows would show if the second write did not truncate
    // the file.
    writePlyMesh(cube.vertices, cube.triangles, cube.colours, path);
    TriangleMesh none;
    writePlyMesh(none.vertices, none.triangles, none.colours, path);
    EXPECT_EQ(file_text(path), mesh_header(0, 0));
}

// A cloud has no face element, so the colour moves to the vertex row, after x, y and z.
TEST(PlyFiles, APointCloudHasTheVertexElementWithItsColours) {
    ColouredPoints cloud;
    cloud.points = {{0.5f, 2.0f, -1.23456f}, {3.14159265f, 0, 0}};
    cloud.colours = {{12.9f, 0.5f, 255.0f}, {254.9f, 1, 2}};
    const std::string path = scratch("cloud.ply");
    writePlyPoints(cloud.points, cloud.colours, path);
    EXPECT_EQ(file_text(path),
              "ply\nformat ascii 1.0\ncomment Norvex\nelement vertex 2\nproperty float x\nproperty "
              "float y\n"
              "property float z\nproperty uchar red\nproperty uchar green\nproperty uchar "
              "blue\nend_header\n"
              "0.5 2 -1.2345 12 0 255 \n3.1415 0 0 254 1 2 \n");
}

// The two paths fail at different moments. The missing directory stops the open, while /dev/full
// opens normally and refuses the data, which buffered output may show only at flush or close.
TEST(PlyFiles, AFileThatCannotBeWrittenIsReportedByName) {
    TriangleMesh mesh = synthetic_mesh::one_triangle();
    ColouredPoints grid = synthetic_mesh::point_grid(3, 2);
    const struct {
        const char* name;
        std::string path;
        std::string text;
    } cases[] = {
        {"missing directory", scratch("no/such/dir/mesh.ply"),
         "cannot open " + scratch("no/such/dir/mesh.ply") +
             " for writing: No such file or directory"},
        {"full device", "/dev/full", "writing /dev/full failed: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            thrown_by([&] { writePlyMesh(mesh.vertices, mesh.triangles, mesh.colours, c.path); }),
            c.text);
        EXPECT_EQ(thrown_by([&] { writePlyPoints(grid.points, grid.colours, c.path); }), c.text);
    }
}

TEST(PlyFiles, AssimpReadsEveryMeshWithItsCounts) {
    SKIP_WITHOUT_READER("assimp");
    const struct {
        const char* name;
        TriangleMesh mesh;
    } cases[] = {
        {"one triangle", synthetic_mesh::one_triangle()},
        {"unused vertex", synthetic_mesh::with_unused_vertex()},
        {"cube", synthetic_mesh::cube(20.0f)},
        {"icosphere", synthetic_mesh::icosphere(6, 100.0f)},
        {"height field", synthetic_mesh::height_field(12, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch("assimp.ply");
        writePlyMesh(c.mesh.vertices, c.mesh.triangles, c.mesh.colours, path);
        // A fatal assertion in the helper returns from the helper alone, so the remaining meshes
        // are still tried.
        mesh_readers::expect_assimp_counts(path, c.mesh.vertices.size(), c.mesh.triangles.size());
    }
}

TEST(PlyFiles, OsgconvReadsThePointCloudWithItsColours) {
    SKIP_WITHOUT_READER("osgconv");
    ColouredPoints grid = synthetic_mesh::point_grid(7, 5, 0.25f);
    const std::string path = scratch("grid.ply");
    writePlyPoints(grid.points, grid.colours, path);
    std::vector<mesh_readers::OsgGeometry> geometries =
        mesh_readers::parse_osgt(mesh_readers::osgconv(path, scratch("grid.osgt")));
    // osgconv gives an empty text when the conversion fails; that parses to no geometries and
    // stops here, before geometries[0] is touched.
    ASSERT_EQ(geometries.size(), 1u);
    const mesh_readers::OsgGeometry& points = geometries[0];
    ASSERT_EQ(points.vertices.size(), grid.points.size());
    ASSERT_EQ(points.colours.size(), grid.points.size());
    EXPECT_EQ(points.colourBinding, "BIND_PER_VERTEX");
    for (size_t i = 0; i < grid.points.size(); ++i) {
        EXPECT_NEAR(points.vertices[i].x, grid.points[i].x, 1e-4);
        EXPECT_NEAR(points.vertices[i].y, grid.points[i].y, 1e-4);
        // The converted colours run from 0 to 1, hence the factor 255. The writer drops the
        // fraction, so the expected channel is truncated too.
        EXPECT_NEAR(points.colours[i][0] * 255.0f, std::trunc(grid.colours[i].x), 0.01);
        EXPECT_NEAR(points.colours[i][1] * 255.0f, std::trunc(grid.colours[i].y), 0.01);
    }
}
