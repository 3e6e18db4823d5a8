// Binary STL files: the layout, the smoothed normals, the colour word and
// the printed lines, and the files opened by assimp.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "binary_stl.h"
#include "mesh_readers.h"
#include "mesh_test_files.h"
#include "synthetic_mesh.h"

using mesh_test::file_bytes;
using mesh_test::scratch;

namespace {

// Taking the byte at the highest offset first leaves the lowest one in the low bits: 0x34, 0x12
// with width 2 gives 0x1234. The result has 32 bits, so width is at most 4. A file cut short makes
// at() throw, which fails the test instead of reading past the end.
uint32_t little_endian(const std::vector<uint8_t>& bytes, size_t offset, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes.at(offset + static_cast<size_t>(i));
    return value;
}

// The bits are put together by value and then copied into the float, which avoids reading an
// integer through a float pointer.
float little_endian_float(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t bits = little_endian(bytes, offset, 4);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// One 50-byte record read back from the file.
struct Record {
    Point3f normal;
    Point3f corners[3];
    uint16_t attribute;
};

Point3f point_at(const std::vector<uint8_t>& bytes, size_t offset) {
    return {little_endian_float(bytes, offset), little_endian_float(bytes, offset + 4),
            little_endian_float(bytes, offset + 8)};
}

// Record t starts behind the 80-byte header and the 4-byte count, so record 1 starts at byte 134.
// Within it the normal is at 0, the corners at 12, 24 and 36, and the attribute at 48. The fields
// are read one by one because the file packs them into 50 bytes, which the struct with its
// alignment does not.
Record record(const std::vector<uint8_t>& bytes, size_t t) {
    size_t at = 84 + 50 * t;
    Record r;
    r.normal = point_at(bytes, at);
    for (int k = 0; k < 3; ++k)
        r.corners[k] = point_at(bytes, at + 12 + 12 * static_cast<size_t>(k));
    r.attribute = static_cast<uint16_t>(little_endian(bytes, at + 48, 2));
    return r;
}

// The comparison is exact, so expected values must be the very floats the writer computes. It
// takes -0 for 0, which only a look at the bytes can tell apart.
void expect_point(const Point3f& actual, const Point3f& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

// Writes `mesh` to `path` and returns what the writer printed.
std::string written(const TriangleMesh& mesh, const std::string& path) {
    testing::internal::CaptureStdout();
    try {
        writeBinarySTL(mesh.vertices, mesh.triangles, mesh.colours, path);
    } catch (...) {
        // The capture has to end on this path too, since googletest allows one stdout capture at a
        // time and the next one would abort. The exception goes on to the caller, which looks for
        // the path in its text.
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Each value is set right-aligned in 15 columns, so it must not be longer than that. The first
// line is 52, the size of the entry in memory, although a record takes 50 bytes in the file.
std::string printed_lines(const std::string& largest, const std::string& smallest) {
    auto line = [](const std::string& value, const char* tag) {
        return std::string(15 - value.size(), ' ') + value + " " + tag + "\n";
    };
    return line("52", "sizeof(STLEntry)") + line(largest, "imax") + line(smallest, "imin");
}

}  // namespace

TEST(BinaryStl, AnEmptyMeshIsTheHeaderAndACountOfZero) {
    const std::string path = scratch("empty.stl");
    // Without a triangle no colour word enters the range, so the largest prints as 0 and the
    // smallest as 1000000.
    EXPECT_EQ(written(synthetic_mesh::empty_mesh(), path), printed_lines("0", "1000000"));
    std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 84u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "Norvex binary STL");
    // This range takes in bytes 80 to 83, so it also shows that the triangle count is 0.
    for (size_t i = 17; i < 84; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(BinaryStl, AWhiteTriangleHasTheUnitZNormalAndTheWordFFFF) {
    TriangleMesh mesh = synthetic_mesh::one_triangle();
    mesh.colours[0] = {255, 255, 255};
    const std::string path = scratch("white.stl");
    EXPECT_EQ(written(mesh, path), printed_lines("65535", "65535"));
    std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 134u);
    EXPECT_EQ(little_endian(bytes, 80, 4), 1u);
    const std::vector<uint8_t> normalBytes(bytes.begin() + 84, bytes.begin() + 96);
    // 1.0f is 0x3f800000, stored low byte first. Comparing bytes also fixes the sign of the two
    // zeros, as a -0 would end in 0x80.
    EXPECT_EQ(normalBytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f}));
    Record r = record(bytes, 0);
    expect_point(r.normal, {0, 0, 1});
    for (int k = 0; k < 3; ++k) expect_point(r.corners[k], mesh.vertices[static_cast<size_t>(k)]);
    EXPECT_EQ(r.attribute, 0xFFFF);
    EXPECT_EQ(bytes[132], 0xFF);
    EXPECT_EQ(bytes[133], 0xFF);
}

TEST(BinaryStl, TheColourWordPacksEighthsOfChannelsLimitedTo0To255) {
    // Bit 15 is set in each word, followed by five bits per channel, each an eighth rounded down:
    // {8, 16, 24} gives 1 << 10 | 2 << 5 | 3 = 0x443, hence 0x8443. Values above 255 give 31, and
    // negative ones and NaN give 0.
    const struct {
        Point3f colour;
        int32_t word;
    } cases[] = {
        {{0, 0, 0}, 0x8000},       {{8, 16, 24}, 0x8443}, {{7.9f, 7.9f, 7.9f}, 0x8000},
        {{255, 255, 255}, 0xFFFF}, {{255, 0, 0}, 0xFC00}, {{300, -5, 1e9f}, 0xFC1F},
        {{-1, 256, 8}, 0x83E1},    {{NAN, 0, 0}, 0x8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour.x << " " << c.colour.y << " " << c.colour.z);
        EXPECT_EQ(stl_colour_word(c.colour), c.word);
    }
    TriangleMesh mesh = synthetic_mesh::shared_edge();
    // An eighth of 300 is 37, which needs six bits and would spill into the next field if it were
    // not limited first. The second colour gives 0x8443, printed in decimal as the smallest word,
    // 33859.
    mesh.colours = {{300, 300, 300}, {8, 16, 24}};
    const std::string path = scratch("limited.stl");
    EXPECT_EQ(written(mesh, path), printed_lines("65535", "33859"));
    EXPECT_EQ(record(file_bytes(path), 0).attribute, 0xFFFF)
        << "no carry into the next field or bit 15";
}

TEST(BinaryStl, FacetNormalsAreMeansOfTheVertexNormalsUnscaled) {
    const std::string path = scratch("shared.stl");
    written(synthetic_mesh::shared_edge(), path);
    std::vector<uint8_t> bytes = file_bytes(path);
    // Face normals (0, 0, 1) and (-1, -1, 1): the shared vertices take their
    // mean (-0.5, -0.5, 1), and each facet the mean of its three corners.
    expect_point(record(bytes, 0).normal, {-0.33333334f, -0.33333334f, 1.0f});
    // Two corners hold (-0.5, -0.5, 1) and the third (-1, -1, 1), so x is -2 / 3. A writer that
    // used the plain face normal would give -1 here.
    expect_point(record(bytes, 1).normal, {-0.6666667f, -0.6666667f, 1.0f});
    expect_point(record(bytes, 1).corners[1], {1, 1, 1});

    // A vertex that no triangle uses must not disturb the others, and a triangle without area must
    // give a zero normal rather than NaN. Each mesh expects one normal for all its facets.
    const struct {
        const char* name;
        TriangleMesh mesh;
        Point3f normal;
    } cases[] = {
        {"unused vertex", synthetic_mesh::with_unused_vertex(), {0, 0, 1}},
        {"degenerate", synthetic_mesh::degenerate(), {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        written(c.mesh, path);
        bytes = file_bytes(path);
        for (size_t t = 0; t < c.mesh.triangles.size(); ++t)
            expect_point(record(bytes, t).normal, c.normal);
    }

    // A large triangle keeps the length of its normal: twice its area.
    TriangleMesh big = synthetic_mesh::one_triangle();
    // Sides ten times as long make the cross product a hundred times as large, so (0, 0, 1)
    // becomes (0, 0, 100). A normal scaled to unit length would fail here.
    for (Point3f& p : big.vertices) p = {p.x * 10, p.y * 10, 0};
    written(big, path);
    expect_point(record(file_bytes(path), 0).normal, {0, 0, 100});
}

TEST(BinaryStl, TheFileIsReplacedAndHolds84Plus50TBytes) {
    const std::string path = scratch("sized.stl");
    // The old content is longer than either mesh file, so bytes left behind by a writer that does
    // not truncate show up in the size.
    mesh_test::write_text(path, std::string(100000, 'x'));
    for (int frequency : {3, 1}) {
        SCOPED_TRACE(frequency);
        TriangleMesh sphere = synthetic_mesh::icosphere(frequency);
        written(sphere, path);
        std::vector<uint8_t> bytes = file_bytes(path);
        EXPECT_EQ(bytes.size(), 84 + 50 * sphere.triangles.size());
        EXPECT_EQ(little_endian(bytes, 80, 4), sphere.triangles.size());
        // The third corner of the last record shows that the records still line up at the end of
        // the file.
        expect_point(record(bytes, sphere.triangles.size() - 1).corners[2],
                     sphere.vertices[static_cast<size_t>(sphere.triangles.back().i2)]);
    }
}

TEST(BinaryStl, AFileThatCannotBeWrittenIsReportedByName) {
    mesh_test::expect_unwritable_named(
        [](const std::string& path) { written(synthetic_mesh::cube(), path); });
}

TEST(BinaryStl, AssimpReadsEveryFacet) {
    SKIP_WITHOUT_READER("assimp");
    const struct {
        const char* name;
        TriangleMesh mesh;
    } cases[] = {
        {"one triangle", synthetic_mesh::one_triangle()},
        {"shared edge", synthetic_mesh::shared_edge()},
        {"cube", synthetic_mesh::cube(20.0f)},
        {"icosphere", synthetic_mesh::icosphere(6, 100.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch("assimp.stl");
        written(c.mesh, path);
        // STL stores three corners with each facet and shares none between them, so two triangles
        // with a common edge count as 6 vertices, not 4.
        mesh_readers::expect_assimp_counts(path, 3 * c.mesh.triangles.size(),
                                           c.mesh.triangles.size());
    }
}
