// The two textured OBJ writers called directly: cply's file set under the
// export name (the worked triangle byte for byte, base names in its
// references, files that cannot be written), gobj's five files in the
// working directory with their debug mesh, the texture coordinates of the
// atlas corners and centre, and the lines both print.
#include "textured_obj.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "jpeg_file.h"
#include "mesh_test_files.h"
#include "synthetic_mesh.h"
#include "textured_mesh.h"
#include "textured_obj_files.h"

using mesh_test::file_text;
using mesh_test::scratch;
using mesh_test::thrown_by;

namespace {

// Captures what the action writes to stdout and returns it. GoogleTest allows one stdout capture
// at a time, so calls must not be nested. If the action threw, the capture would stay open, so a
// test that expects an exception catches it inside the action.
std::string stdout_of(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// The process works in a new scratch directory while the object lives.
class InDirectory {
public:
    // Empties the directory first, so files left by an earlier run can't satisfy a check in this
    // one. The old working directory has to be read before chdir, because the destructor returns
    // to it.
    explicit InDirectory(const std::string& name) : path(scratch(name)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        EXPECT_EQ(getcwd(here, sizeof(here)), here);
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(here), 0); }
    const std::string path;

private:
    char here[4096] = {};
};

void write_obj(const TriangleMesh& mesh, const std::string& name, int side = 2048) {
    writeTexturedObj(mesh.vertices, mesh.triangles, mesh.colours, name, side);
}

// Counts the places where part begins. The callers pass a leading newline, as in "\nv ", so that
// only line starts match and "\nvt " lines aren't counted as vertices; a match on the very first
// line of a text would be missed.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Both writers produce these lines. Only the map_Kd line after them differs, so each test appends
// its own.
const char* const kMaterialLines =
    "newmtl Texture_0\nKa 1.0 1.0 1.0\nKd 1.0 1.0 1.0\nKs 0.0 0.0 0.0\nd 1\nNs 1.0\nillum 1\n";

// The image of a JPEG file, or an empty vector.
std::vector<uint8_t> decoded(const std::string& path, int& width) {
    int height = 0;
    unsigned char* pixels = nullptr;
    std::string why;
    // The reader returns 1 on success and hands over an array that is copied and then released
    // here with delete[]. Three bytes per pixel: an atlas of side 2048 gives 2048 * 2048 * 3 =
    // 12582912 bytes.
    if (read_JPEG_file(path.c_str(), width, height, pixels, why) != 1) return {};
    std::vector<uint8_t> image(pixels, pixels + static_cast<size_t>(width) * height * 3);
    delete[] pixels;
    return image;
}

}  // namespace

// The texture coordinates follow (texel + 0.5) / 2048, with the second one flipped. Texel 0 gives
// 0.5 / 2048 = 0.000244141 and, flipped, 0.999756. The far corner's 0.907559 is (1858.18 + 0.5) /
// 2048, where 1858.18 = 2044 / 1.1, and its flipped counterpart is 0.0924405.
TEST(WriteTexturedObj, TheWorkedTriangleWritesItsThreeFilesByteForByte) {
    std::filesystem::create_directories(scratch("worked"));
    const std::string name = scratch("worked/tri.obj");
    const std::string printed = stdout_of([&] { write_obj(synthetic_mesh::one_triangle(), name); });
    EXPECT_EQ(file_text(name),
              "# obj file generated Norvex 2.0\n"
              "mtllib tri.obj.mtl\n"
              "# list of vertices\n"
              "v 0 0 0\nvt 0.000244141 0.999756 0\n"
              "v 1 0 0\nvt 0.907559 0.999756 0\n"
              "v 0 1 0\nvt 0.000244141 0.0924405 0\n"
              "# list of faces\n"
              "g Texture_0\n"
              "usemtl Texture_0\n"
              "f 1/1 2/2 3/3 \n");
    EXPECT_EQ(file_text(name + ".mtl"), std::string(kMaterialLines) + "map_Kd tri.obj.jpg\n");
    int width = 0;
    EXPECT_FALSE(decoded(name + ".jpg", width).empty());
    EXPECT_EQ(width, 2048);
    // The indexing time changes from run to run, so the output is matched by a pattern instead of
    // compared as text. regex_match has to consume the whole output, so an extra, missing or
    // reordered line fails. Values are right-aligned in 15 columns.
    EXPECT_TRUE(std::regex_match(printed, std::regex("              1 groups.size\\(\\)\n"
                                                     "              1 groups.size\\(\\)\n"
                                                     "              1 tlen\n"
                                                     "              1 tlen\n"
                                                     "        1.41421 len\\[0\\].first\n"
                                                     "            1.1 tlen\n"
                                                     "indexing time [0-9]+ ms\n")))
        << printed;
}

// The references inside the OBJ and the material file carry no directory, so they resolve next to
// the file that holds them. Side 256 also shows that the requested atlas side reaches the JPEG.
TEST(WriteTexturedObj, ANameWithADirectoryIsNamedByItsBaseNameInsideTheSet) {
    std::filesystem::create_directories(scratch("out"));
    const std::string name = scratch("out/mesh.obj");
    stdout_of([&] { write_obj(synthetic_mesh::cube(), name, 256); });
    EXPECT_NE(file_text(name).find("\nmtllib mesh.obj.mtl\n"), std::string::npos);
    EXPECT_NE(file_text(name + ".mtl").find("\nmap_Kd mesh.obj.jpg\n"), std::string::npos);
    int width = 0;
    EXPECT_FALSE(decoded(name + ".jpg", width).empty());
    EXPECT_EQ(width, 256);
}

// Vertices are shared within a patch but copied between patches. A cube therefore gives 6 * 4 = 24
// vertex lines for its 12 triangles, while two triangles of one patch give 4 lines, not 6, because
// the two ends of their common edge are written once. Each vertex line has one vt line.
TEST(WriteTexturedObj, EveryGroupHasItsOwnVertexCopiesAndUnusedVerticesAreLeftOut) {
    const struct {
        const char* name;
        TriangleMesh mesh;
        size_t vertexLines, faceLines;
    } cases[] = {
        {"a cube: six patches of four corners", synthetic_mesh::cube(), 24, 12},
        {"an unused vertex", synthetic_mesh::with_unused_vertex(), 3, 1},
        {"two triangles of one patch share their edge", synthetic_mesh::strip(1, 1), 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = scratch("copies.obj");
        stdout_of([&] { write_obj(c.mesh, name, 128); });
        const std::string text = file_text(name);
        EXPECT_EQ(count_of(text, "\nv "), c.vertexLines);
        EXPECT_EQ(count_of(text, "\nvt "), c.vertexLines);
        EXPECT_EQ(count_of(text, "\nf "), c.faceLines);
    }
}

// The files are written in the order atlas, material, mesh, and the first failure ends the export.
// Each case blocks a later step than the one before, so the list of files that must remain grows
// from none to the atlas, then to the atlas and the material file.
TEST(WriteTexturedObj, AFileThatCannotBeWrittenIsNamedAndTheFilesBeforeItStay) {
    std::filesystem::create_directories(scratch("unwritable"));
    const std::string base = scratch("unwritable/mesh.obj");
    const TriangleMesh mesh = synthetic_mesh::cube();
    const struct {
        const char* name;
        // The export name passed to the writer; name is only the label of the case.
        std::string name_;
        std::string full;  // a file of the set that leads to the full device
        std::string thrown;
        // Files completed before the failing one; they must still exist with content.
        std::vector<std::string> written;
    } cases[] = {
        {"a missing directory",
         scratch("missing/mesh.obj"),
         "",
         "writing the atlas " + scratch("missing/mesh.obj.jpg") + " failed",
         {}},
        {"the atlas on a full device",
         base,
         base + ".jpg",
         "writing the atlas " + base + ".jpg failed",
         {}},
        {"the material file on a full device",
         base,
         base + ".mtl",
         "writing " + base + ".mtl failed: No space left on device",
         {base + ".jpg"}},
        {"the mesh on a full device",
         base,
         base,
         "writing " + base + " failed: No space left on device",
         {base + ".jpg", base + ".mtl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files and the link of the previous case. symlink() fails on an existing name,
        // and a leftover link to /dev/full would make the next case stop at the wrong file.
        // remove() deletes the link itself, not the device.
        for (const char* end : {"", ".jpg", ".mtl"}) std::remove((base + end).c_str());
        if (!c.full.empty()) {
            // Opening /dev/full succeeds but writing to it fails with ENOSPC, which is where "No
            // space left on device" in the expected messages comes from.
            ASSERT_EQ(symlink("/dev/full", c.full.c_str()), 0);
        }
        std::string thrown;
        // The exception is caught inside the captured action, so stdout_of still gets to end its
        // capture.
        stdout_of([&] { thrown = thrown_by([&] { write_obj(mesh, c.name_, 64); }); });
        EXPECT_EQ(thrown, c.thrown);
        for (const std::string& kept : c.written) EXPECT_FALSE(file_text(kept).empty()) << kept;
    }
}

// An empty mesh isn't an error: nothing is thrown, and the printed line is the only result. An
// earlier OBJ is removed first because the test checks that none exists afterwards.
TEST(WriteTexturedObj, AnEmptyMeshWritesNothingAndSaysSo) {
    const std::string name = scratch("empty.obj");
    std::remove(name.c_str());
    const std::string printed = stdout_of([&] { write_obj(synthetic_mesh::empty_mesh(), name); });
    EXPECT_NE(printed.find(name + " not written: the mesh has no triangles\n"), std::string::npos)
        << printed;
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(std::filesystem::exists(name + ".jpg"));
}

// Fills in a layout by hand to test the coordinate formula without the packing. With scale 1 and
// the box starting at the origin, vertex 0 lands exactly on the offset: 0 gives 0.5 / 2048, and
// 1023.5 gives 1024 / 2048 = 0.5, which stays 0.5 when flipped.
TEST(TexturedObjFiles, TexelsOfTheAtlasCornerAndCentreGiveTheirCoordinates) {
    const TriangleMesh mesh = synthetic_mesh::one_triangle();
    const struct {
        float offset;
        const char* firstLine;
    } cases[] = {
        {0.0f, "vt 0.000244141 0.999756 0\n"},
        {1023.5f, "vt 0.5 0.5 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        AtlasLayout layout;
        layout.outcome = AtlasOutcome::Painted;
        layout.side = 2048;
        layout.groups = {{0}};
        layout.groupClass = {0};
        layout.minCorner = {{0, 0}};
        layout.maxCorner = {{1, 1}};
        layout.offset = {{c.offset, c.offset}};
        layout.scale = 1;
        layout.image.assign(2048 * 2048 * 3, 0);
        const std::string name = scratch("texels.obj");
        // The first three entries are the paths to write; the last two are the base names used for
        // the references inside the files.
        writeTexturedObjFiles(
            layout, mesh.vertices, mesh.triangles,
            {name + ".jpg", name + ".mtl", name, "texels.obj.mtl", "texels.obj.jpg"});
        EXPECT_NE(file_text(name).find("\nv 0 0 0\n" + std::string(c.firstLine)), std::string::npos)
            << file_text(name);
    }
}

TEST(WriteTexturedMesh, WritesTheFiveFilesOfTheWorkingDirectoryAndItsLines) {
    // This writer uses fixed file names relative to the working directory, so dir must live until
    // the last file has been read.
    InDirectory dir("gobj_worked");
    const std::string printed = stdout_of([] {
        const TriangleMesh mesh = synthetic_mesh::with_unused_vertex();
        writeTexturedMesh(mesh.triangles, mesh.vertices, mesh.colours);
    });
    const std::string obj = file_text("t_tri.obj");
    // rfind with position 0 can only match at the start, so this tests that the text begins with
    // these lines.
    EXPECT_EQ(
        obj.rfind("# obj file generated Norvex 2.0\nmtllib t_tex.mtl\n# list of vertices\n", 0), 0u)
        << obj;
    // 2045 / 1.1: the far corner lies at 1859.09 texels: (1859.09 + 0.5) / 2048.
    EXPECT_NE(obj.find("v 1 0 0\nvt 0.908003 0.999756 0\n"), std::string::npos) << obj;
    EXPECT_EQ(count_of(obj, "\nv "), 3u);
    EXPECT_EQ(file_text("t_tex.mtl"), std::string(kMaterialLines) + "map_Kd n_00_tex.jpg\n");
    // Unlike the OBJ, the debug mesh keeps the unused vertex 5 5 5: four vertices here, three
    // there.
    EXPECT_EQ(file_text("tTri.ply"),
              "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
              "property float z\nelement face 1\nproperty list uchar int vertex_index\n"
              "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n"
              "0 0 0 \n1 0 0 \n0 1 0 \n5 5 5 \n3 0 1 2 255 0 0 \n");
    int width = 0;
    const std::vector<uint8_t> atlas = decoded("n_00_tex.jpg", width);
    EXPECT_EQ(width, 2048);
    // The debug JPEG must hold the same pixels as the atlas. This call overwrites width, so the
    // width of the atlas is checked before it.
    EXPECT_EQ(decoded("tTri.jpg", width), atlas);
    // Each direction turned onto +z, up to the residues of the float rotation.
    EXPECT_TRUE(std::regex_search(printed, std::regex("^(( {0,11}[-0-9.e]+){2} {11}1\n){6} ")))
        << printed;
    // Each line may appear anywhere in the output; their order isn't checked here.
    for (const char* line :
         {"              0 currentGroup\n", "              1 rCnt[1]\n",
          "              0 rCnt[2]\n", "        1.41421 len[0].first\n", "            1.1 tlen\n",
          "              1 rv[0]\n", "              0 rv[9]\n"}) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
    }
    EXPECT_EQ(count_of(printed, " groups.size()\n"), 2u);
    EXPECT_EQ(count_of(printed, " len[1].first"), 0u) << "one patch: no second diagonal";
    EXPECT_TRUE(std::regex_search(printed, std::regex("\nindexing time [0-9]+ ms\n$"))) << printed;
}

TEST(WriteTexturedMesh, AStripTooWideForTheFirstScaleIsWrittenAfterARetry) {
    InDirectory dir("gobj_strip");
    const std::string printed = stdout_of([] {
        const TriangleMesh mesh = synthetic_mesh::strip();
        writeTexturedMesh(mesh.triangles, mesh.vertices, mesh.colours);
    });
    // The three lines must follow each other directly: the attempt at length 2 ends with rect.z 0,
    // and the next one uses 2 * 1.1 = 2.2.
    EXPECT_NE(printed.find("              2 tlen\n              0 rect.z\n            2.2 tlen\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(count_of(file_text("t_tri.obj"), "\nf "), 4u);
}

TEST(WriteTexturedMesh, AnEmptyMeshWritesNoFile) {
    InDirectory dir("gobj_empty");
    const std::string printed = stdout_of([] { writeTexturedMesh({}, {}, {}); });
    EXPECT_NE(printed.find("t_tri.obj not written: the mesh has no triangles\n"), std::string::npos)
        << printed;
    // Holds only because the constructor of dir emptied the directory first.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}
