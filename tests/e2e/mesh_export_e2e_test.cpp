// cply under `run`: recorded synthetic meshes and point clouds replayed by
// read, exported under every kind of name, the files opened by assimp and
// osgconv, the items passed on to -out unchanged; bad items and files that
// cannot be written end the run with status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "framework/datamodel_memory_bio.h"
#include "openflight_writer.h"
#include "pixworks/mesh_readers.h"
#include "runner_harness.h"
#include "synthetic_mesh.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::stage_block;

namespace {

const std::string kPixworks = PIXWORKS_LIBRARY;

// `read` replays the recording and `cply` exports what passes through. The export name is not part
// of the configuration: it comes from -export on the command line, so one stage serves every file
// name.
std::string export_stage(const std::string& recording) {
    return stage_block({kPixworks}, {"read", "cply"},
                       "  struct load { string name = \"" + recording + "\" }\n");
}

// Serialises the item in memory just as it would be written to a file, so two items can be
// compared with all their members at once.
std::vector<uint8_t> record_bytes(const psv& item) {
    MemoryBIO out;
    item.write(&out);
    return out.bytes;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// The data items of -out, as record bytes.
std::vector<std::vector<uint8_t>> data_records(const RunDirectory& dir, const std::string& file) {
    // Only 1002 records are kept, because header and end do not come from the test's items. Each
    // record is parsed and then serialised again, so both sides of a comparison have passed
    // through the same writer.
    std::vector<std::vector<uint8_t>> found;
    for (const psv& record : dir.records(file)) {
        if (record["eventType"].rInt() == 1002) found.push_back(record_bytes(record));
    }
    return found;
}

// The framework builds a new fixture for each test, so every test has its own directory,
// recordings and configurations and may add or spoil files freely.
class MeshExportEndToEnd : public testing::Test {
protected:
    MeshExportEndToEnd() : dir("mesh_export") {
        mesh = synthetic_mesh::icosphere(3, 10.0f);
        // A white and a grey triangle of one chroma, and some colours of their own.
        mesh.colours[0] = {255, 255, 255};
        mesh.colours[1] = {128, 128, 128};
        // Fractional values, so that the exporters also meet colours that are not whole numbers.
        mesh.colours[2] = {12.9f, 0.5f, 255};
        cloud = synthetic_mesh::point_grid(9, 7, 0.5f);
        // The order is relied on below: items[0] is the mesh, items[1] the cloud, and both.rec
        // holds them in this order.
        items = {synthetic_mesh::mesh_item(mesh), synthetic_mesh::cloud_item(cloud)};
        synthetic_mesh::write_item_file(dir.path("mesh.rec"), {items[0]});
        synthetic_mesh::write_item_file(dir.path("cloud.rec"), {items[1]});
        synthetic_mesh::write_item_file(dir.path("both.rec"), items);
        dir.write("mesh.txt", export_stage("mesh.rec"));
        dir.write("cloud.txt", export_stage("cloud.rec"));
        dir.write("both.txt", export_stage("both.rec"));
    }

    // Runs the configuration with -export `name`; -out goes to out.rec.
    RunResult exporting(const std::string& configuration, const std::string& name) {
        // Several tests run more than once in one directory. Without this, the output of an
        // earlier run could pass for that of a run which wrote none. On the first run there is
        // nothing to remove, and the result is ignored.
        std::remove(dir.path("out.rec").c_str());
        return dir.run("-c " + configuration + " -export " + name + " -out out.rec");
    }

    // The count is checked first so that out[i] stays in range. Its ASSERT leaves only this
    // helper, and the calling test goes on.
    void expect_items_in_out(const std::vector<psv>& expected) {
        std::vector<std::vector<uint8_t>> out = data_records(dir, "out.rec");
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(out[i], record_bytes(expected[i])) << "item " << i;
    }

    RunDirectory dir;
    TriangleMesh mesh;
    ColouredPoints cloud;
    std::vector<psv> items;
};

}  // namespace

TEST_F(MeshExportEndToEnd, EveryKindOfNameWritesItsFileAndTheItemsReachOutUnchanged) {
    // The last two names fix how the kind is chosen. In scan.stl.ply the .stl decides although the
    // name ends in .ply. mesh.Ply matches no kind because of its capital letter: no file is
    // written, yet the run succeeds.
    const struct {
        const char* name;
        const char* signature;  // the file's first bytes; null: no file
    } cases[] = {
        {"out.ply", "ply\nformat ascii 1.0\ncomment Norvex\n"},
        {"out.stl", "Norvex binary STL"},
        {"out.flt", "\0\1\1\x44"},
        {"scan.stl.ply", "Norvex binary STL"},
        {"mesh.Ply", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = exporting("both.txt", c.name);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        expect_items_in_out(items);
        if (c.signature == nullptr) {
            EXPECT_FALSE(dir.exists(c.name));
            continue;
        }
        std::vector<uint8_t> bytes = file_bytes(dir.path(c.name));
        // The OpenFlight signature begins with a zero byte, for which strlen would give 0 and the
        // comparison would check nothing. Its four bytes are therefore counted by hand.
        const size_t length = std::string(c.name) == "out.flt" ? 4 : std::strlen(c.signature);
        // Stops the test on a file that is too short, since the memcmp below reads `length` bytes
        // from it.
        ASSERT_GE(bytes.size(), length);
        EXPECT_EQ(std::memcmp(bytes.data(), c.signature, length), 0);
    }
    // Binary STL has an 80-byte header, a 4-byte count and 50 bytes for each triangle, so 2
    // triangles would take 184 bytes. Only the mesh counts here: the cloud that follows it in
    // both.rec adds nothing to the file.
    EXPECT_EQ(file_bytes(dir.path("scan.stl.ply")).size(), 84 + 50 * mesh.triangles.size());
    EXPECT_EQ(file_bytes(dir.path("scan.stl.ply")), file_bytes(dir.path("out.stl")));
}

TEST_F(MeshExportEndToEnd, AssimpOpensThePlyMeshAndTheStl) {
    SKIP_WITHOUT_READER("assimp");
    for (const char* name : {"out.ply", "out.stl"}) {
        SCOPED_TRACE(name);
        RunResult result = exporting("mesh.txt", name);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        // STL stores three corners with every triangle and shares none, so assimp finds 3 vertices
        // for each one. The PLY file keeps the shared vertices of the mesh.
        const size_t vertices =
            std::string(name) == "out.ply" ? mesh.vertices.size() : 3 * mesh.triangles.size();
        mesh_readers::expect_assimp_counts(dir.path(name), vertices, mesh.triangles.size());
    }
}

TEST_F(MeshExportEndToEnd, OsgconvOpensThePointCloud) {
    SKIP_WITHOUT_READER("osgconv");
    RunResult result = exporting("cloud.txt", "cloud.ply");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    expect_items_in_out({items[1]});
    std::vector<mesh_readers::OsgGeometry> geometries = mesh_readers::parse_osgt(
        mesh_readers::osgconv(dir.path("cloud.ply"), dir.path("cloud.osgt")));
    ASSERT_EQ(geometries.size(), 1u);
    // Has to hold before the loop, which pairs the points by index and so also checks that their
    // order is kept.
    ASSERT_EQ(geometries[0].vertices.size(), cloud.points.size());
    for (size_t i = 0; i < cloud.points.size(); ++i) {
        // The coordinates pass through a PLY file and osgconv's text output, so they are compared
        // with a tolerance and not for equality.
        EXPECT_NEAR(geometries[0].vertices[i].x, cloud.points[i].x, 1e-4);
        EXPECT_NEAR(geometries[0].vertices[i].y, cloud.points[i].y, 1e-4);
    }
}

TEST_F(MeshExportEndToEnd, OsgconvOpensTheOpenFlightFileWithPaletteColours) {
    SKIP_WITHOUT_READER("osgconv");
    RunResult result = exporting("mesh.txt", "out.flt");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string path = dir.path("out.flt");

    mesh_readers::expect_obj_holds(mesh_readers::osgconv(path, dir.path("out.obj")), mesh);

    // `run` is a fresh process: its palette is binned within this mesh's range.
    FltPaletteBuilder palette;
    // A newly made range, holding nothing from any other mesh, so the palette built here can serve
    // as the expectation for the exported file.
    FltChromaRange fresh;
    buildColorPalette(palette, as_doubles(mesh.colours), fresh);
    // White and grey share a chroma and differ only in brightness: 255 gives intensity 127, and
    // 128 gives about half of that, 64.
    EXPECT_EQ(palette.entries[0].intensity, 127);
    EXPECT_EQ(palette.entries[1].intensity, 64);
    mesh_readers::expect_palette_colours(mesh_readers::osgconv(path, dir.path("out.osgt")), mesh,
                                         palette);
}

TEST_F(MeshExportEndToEnd, WithoutExportTheSetUpFails) {
    // Calls dir.run directly, because exporting() always adds -export.
    RunResult result = dir.run("-c mesh.txt -out out.rec");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE((result.out + result.err).find("[export] not found"), std::string::npos)
        << result.out << result.err;
}

TEST_F(MeshExportEndToEnd, ABadMeshFailsTheRunNamingTheMemberAndTouchesNoFile) {
    psv item = synthetic_mesh::mesh_item(synthetic_mesh::one_triangle());
    // The new array keeps the 3 x 3 x 1 shape and changes only the element type to Int, so the
    // type alone has to be what gets the mesh refused.
    item["tria"].remove("Vertices", true);
    item["tria"].declare("Vertices", cArray(Int, 3, 3, 1), true);
    synthetic_mesh::write_item_file(dir.path("bad.rec"), {item});
    dir.write("bad.txt", export_stage("bad.rec"));
    // A file of that name already exists. Opening it for writing before the mesh is checked would
    // empty it, and the last check of this test would notice.
    dir.write("kept.stl", "kept");
    RunResult result = exporting("bad.txt", "kept.stl");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE((result.out + result.err).find("cply: [tria.Vertices] is 3 x 3 x 1 Int"),
              std::string::npos)
        << result.out << result.err;
    EXPECT_EQ(runner_harness::file_text(dir.path("kept.stl")), "kept");
}

TEST_F(MeshExportEndToEnd, AFileThatCannotBeWrittenFailsTheRunAndTheItemsStillReachOut) {
    // The link makes the third case fail later than the others: full.ply can be opened, but its
    // data cannot be stored. The first two fail on opening, since the directory `missing` does not
    // exist.
    ASSERT_EQ(symlink("/dev/full", dir.path("full.ply").c_str()), 0);
    const struct {
        const char* name;
        std::string reported;
    } cases[] = {
        {"missing/out.ply", "cannot open missing/out.ply for writing: No such file or directory"},
        {"missing/out.flt", "cannot open missing/out.flt for writing"},
        {"full.ply", "writing full.ply failed: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = exporting("both.txt", c.name);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE((result.out + result.err).find(c.reported), std::string::npos)
            << result.out << result.err;
        // The export error decides the status only: both items still have to reach -out unchanged.
        expect_items_in_out(items);
    }
}
