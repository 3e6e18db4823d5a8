// The two textured OBJ writers under `run`: recorded synthetic meshes
// replayed by read into gobj (five files in the working directory) and cply
// (three files under -export). On every file set: the atlas at the centroid
// of each face of some size holds the face's colour, patches do not
// overlap, texture coordinates lie inside the atlas, and the names inside
// the set open next to the files naming them; assimp and osgconv read the
// sets with their texture; the items reach -out unchanged. An empty mesh
// writes nothing and a bad one fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "cArray.h"
#include "framework/datamodel_memory_bio.h"
#include "jpeg_file.h"
#include "number_text.h"
#include "runner_harness.h"
#include "synthetic_mesh.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::stage_block;

namespace {

// Neither macro is defined here. A gobj stage lists both libraries, a cply stage only the second.
const std::string kGpuworks = GPUWORKS_LIBRARY;
const std::string kPixworks = PIXWORKS_LIBRARY;

// Turns an item into the bytes it has in a file, so that two items can be compared whole, without
// walking their fields.
std::vector<uint8_t> record_bytes(const psv& item) {
    MemoryBIO out;
    item.write(&out);
    return out.bytes;
}

// A program's standard output and error; "" when it cannot be started.
std::string output_of(const std::string& command, int& status) {
    // If popen fails, status keeps the value it came in with, hence the -1 that callers give it
    // beforehand.
    std::string text;
    // Standard error goes into the same pipe, so a failed expectation can show the program's
    // messages along with its normal output.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    // pclose returns a wait status and not a bare exit code; 0 still means a normal exit with code
    // 0, and that is the one value callers test for.
    status = pclose(pipe);
    return text;
}

// popen hands the command to a shell, whose built-in `command -v` ends with a non-zero code when
// the program is not on the path.
bool installed(const std::string& program) {
    int status = -1;
    output_of("command -v " + program, status);
    return status == 0;
}

// Gives the folder against which names inside a set are resolved: "a/sub/mesh.obj" gives "a/sub".
std::string directory_of(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// A textured OBJ as written: the position text of each vertex, its texture
// coordinate, the faces (0-based, vertex and coordinate indices equal) and
// the material file it names.
struct ObjSet {
    // Kept as text so that a position can be looked up exactly, with no rounding from parsing it
    // back to a number.
    std::vector<std::string> positions;
    std::vector<std::array<double, 2>> texcoords;
    std::vector<std::array<int, 3>> faces;
    std::string materialFile;
};

// Sorts lines by their first word and passes over the kinds it does not know. A file that cannot
// be opened gives an empty set, which then fails the count checks of the caller.
ObjSet parse_obj(const std::string& path) {
    ObjSet obj;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "v") {
            // Drops "v " and keeps the rest whole: "v 1 0 2.5" is stored as "1 0 2.5", the form of
            // the keys in check_file_set.
            obj.positions.push_back(line.substr(2));
        } else if (kind == "vt") {
            double u, v;
            fields >> u >> v;
            obj.texcoords.push_back({u, v});
        } else if (kind == "f") {
            std::array<int, 3> face;
            for (int& index : face) {
                std::string pair;
                fields >> pair;
                const size_t slash = pair.find('/');
                // OBJ counts from 1, so "7/7" becomes index 6.
                index = std::stoi(pair.substr(0, slash)) - 1;
                // One index has to serve both lists, because the checks below use a face's index
                // for positions and texcoords alike.
                EXPECT_EQ(pair.substr(slash + 1), pair.substr(0, slash)) << line;
            }
            obj.faces.push_back(face);
        } else if (kind == "mtllib") {
            // Skips the seven characters of "mtllib ", leaving the name with any blanks inside it.
            obj.materialFile = line.substr(7);
        }
    }
    return obj;
}

// Returns the name on the first line that starts with "map_Kd ", or "" when there is no such line
// or no such file. Searching backwards from position 0 can match only at the start of the line.
std::string map_kd_of(const std::string& materialPath) {
    std::ifstream in(materialPath);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("map_Kd ", 0) == 0) return line.substr(7);
    return "";
}

// Finds the representative of i's group, the entry that is its own parent. On the way each visited
// entry is pointed at its grandparent, which keeps later searches short: in the chain 3, 2, 1, 0 a
// search from 3 sets parent[3] to 1, then reaches 0.
int find_root(std::vector<int>& parent, int i) {
    while (parent[static_cast<size_t>(i)] != i)
        i = parent[static_cast<size_t>(i)] =
            parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    return i;
}

// What a file set holds and how its atlas matches the mesh.
struct AtlasCheck {
    // Width of the atlas in texels; it stays 0 when the image could not be read.
    int side = 0;
    size_t patches = 0;
    // Faces of an inradius of at least 2 and at least 3 texels, and the
    // largest difference of a channel at their centroid from the face colour.
    size_t checkedFaces = 0, checkedLarger = 0;
    // Each value goes with the count of the same name above. The larger faces are part of both
    // groups, so the second deviation never exceeds the first.
    int largestDeviation = 0, largestDeviationLarger = 0;
};

// Checks the set whose mesh file is `objPath` against `mesh`.
AtlasCheck check_file_set(const std::string& objPath, const TriangleMesh& mesh) {
    AtlasCheck check;
    const ObjSet obj = parse_obj(objPath);
    // Each name is resolved against the folder of the file that holds it, the material from the
    // OBJ and the atlas from the material. A set under sub/ must therefore carry bare names:
    // "sub/mesh.obj.mtl" inside sub/mesh.obj would be looked for in sub/sub.
    const std::string materialPath = directory_of(objPath) + "/" + obj.materialFile;
    EXPECT_TRUE(std::filesystem::exists(materialPath)) << materialPath;
    const std::string atlasPath = directory_of(materialPath) + "/" + map_kd_of(materialPath);
    int width = 0, height = 0;
    unsigned char* pixels = nullptr;
    std::string why;
    EXPECT_EQ(read_JPEG_file(atlasPath.c_str(), width, height, pixels, why), 1) << atlasPath << why;
    // Nothing below works without pixels. The side of 0 returned here also fails the caller's
    // comparison with the expected size.
    if (pixels == nullptr) return check;
    // Three bytes per texel, row after row. The copy lets the reader's array be released at once,
    // so later returns cannot leak it.
    std::vector<uint8_t> atlas(pixels, pixels + static_cast<size_t>(width) * height * 3);
    delete[] pixels;
    EXPECT_EQ(width, height);
    check.side = width;
    const double w = width;

    // Every face is one triangle of the mesh, in its winding.
    std::map<std::string, int> vertexOf;
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
        const Point3f& p = mesh.vertices[v];
        // The key must be spelt as the writers spell a position, hence number_text. Positions have
        // to be distinct in a test mesh: of two equal ones the later index wins, and a triangle
        // using the earlier would not be found.
        vertexOf[number_text(p.x) + " " + number_text(p.y) + " " + number_text(p.z)] =
            static_cast<int>(v);
    }
    std::map<std::array<int, 3>, size_t> triangleOf;
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        std::array<int, 3> c = {mesh.triangles[t].i0, mesh.triangles[t].i1, mesh.triangles[t].i2};
        // Turns the smallest index to the front without changing the winding, so any starting
        // corner gives the same key. (5, 2, 9) becomes (2, 9, 5), while the mirrored (9, 2, 5)
        // becomes (2, 5, 9) and does not match.
        std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
        triangleOf[c] = t;
    }
    EXPECT_EQ(obj.faces.size(), mesh.triangles.size());
    EXPECT_EQ(obj.texcoords.size(), obj.positions.size());
    for (const auto& uv : obj.texcoords) {
        // The bounds are strict, which also keeps the texel indices computed from these
        // coordinates within the atlas.
        EXPECT_TRUE(uv[0] > 0 && uv[0] < 1 && uv[1] > 0 && uv[1] < 1) << uv[0] << " " << uv[1];
    }
    // Converts a texture coordinate to texel units in which whole numbers are texel centres. v
    // runs upwards and rows run downwards, so with w = 1024 the coordinate (0.5/1024, 0.5/1024)
    // becomes (0, 1023), the left end of the last row.
    auto texel = [&](int v) {
        const auto& uv = obj.texcoords[static_cast<size_t>(v)];
        return std::array<double, 2>{uv[0] * w - 0.5, w - 0.5 - uv[1] * w};
    };
    // With the equal counts checked above, finding every face and none twice means that each
    // triangle was written exactly once.
    std::vector<bool> seen(mesh.triangles.size(), false);
    std::vector<int> parent(obj.positions.size());
    // Every vertex copy starts as a group of its own; the faces then merge the groups of their
    // corners.
    std::iota(parent.begin(), parent.end(), 0);
    for (const auto& face : obj.faces) {
        std::array<int, 3> input;
        // Goes from the written corner through its position text back to the index in the input
        // mesh. at() throws if the text belongs to no vertex, which fails the test.
        for (int k = 0; k < 3; ++k)
            input[static_cast<size_t>(k)] =
                vertexOf.at(obj.positions[static_cast<size_t>(face[static_cast<size_t>(k)])]);
        std::rotate(input.begin(), std::min_element(input.begin(), input.end()), input.end());
        auto found = triangleOf.find(input);
        EXPECT_NE(found, triangleOf.end());
        if (found == triangleOf.end()) continue;
        EXPECT_FALSE(seen[found->second]) << "triangle " << found->second << " written twice";
        seen[found->second] = true;
        // Hangs the groups of the second and third corner under that of the first. This comes
        // before the size checks, so faces too small for a colour check still hold their patch
        // together.
        parent[static_cast<size_t>(find_root(parent, face[1]))] = find_root(parent, face[0]);
        parent[static_cast<size_t>(find_root(parent, face[2]))] = find_root(parent, face[0]);

        const auto a = texel(face[0]), b = texel(face[1]), c = texel(face[2]);
        // Half the cross product of two edges, in square texels. The absolute value is needed as
        // the flipped v axis changes the sign.
        const double area =
            std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
        const double perimeter = std::hypot(b[0] - a[0], b[1] - a[1]) +
                                 std::hypot(c[0] - b[0], c[1] - b[1]) +
                                 std::hypot(a[0] - c[0], a[1] - c[1]);
        // The inscribed circle's radius tells how far the centroid region is from the edges, which
        // a long thin face with a large area would not show. Sides of 6, 8 and 10 texels have area
        // 24 and perimeter 24, so the radius is 2 and the face is just kept.
        const double inradius = 2 * area / perimeter;
        if (inradius < 2) continue;
        double u = 0, v = 0;
        for (int k : face) {
            u += obj.texcoords[static_cast<size_t>(k)][0] / 3;
            v += obj.texcoords[static_cast<size_t>(k)][1] / 3;
        }
        // Picks the texel that contains the centroid. There is no half-texel shift here, unlike in
        // texel(), because floor already maps a whole texel to its index: u = 0.25 and v = 0.75
        // with w = 1024 give column 256 and row 256.
        const size_t x = static_cast<size_t>(std::floor(u * w)),
                     y = static_cast<size_t>(std::floor(w - v * w));
        // Colours are stored per input triangle, so the index is that of the triangle found; the
        // order in which faces were written has no influence.
        const Point3f& colour = mesh.colours[found->second];
        const float channels[3] = {colour.x, colour.y, colour.z};
        int deviation = 0;
        for (size_t k = 0; k < 3; ++k) {
            // The fraction is cut off and the low byte kept, so 127.9 is expected as 127.
            const int expected = static_cast<int>(channels[k]) & 0xFF;
            deviation =
                std::max(deviation,
                         std::abs(atlas[(y * static_cast<size_t>(width) + x) * 3 + k] - expected));
        }
        check.largestDeviation = std::max(check.largestDeviation, deviation);
        ++check.checkedFaces;
        // From here on only the larger faces count; they have already been entered in the wider
        // group.
        if (inradius < 3) continue;
        check.largestDeviationLarger = std::max(check.largestDeviationLarger, deviation);
        ++check.checkedLarger;
    }
    // Patches: the faces joined by shared vertex copies. Their texel boxes
    // do not overlap.
    std::map<int, std::array<double, 4>> boxes;
    // Grows one box per group, stored as smallest x, smallest y, largest x, largest y. The first
    // vertex of a group opens it as a single point.
    for (size_t v = 0; v < obj.positions.size(); ++v) {
        const auto t = texel(static_cast<int>(v));
        auto [at, added] = boxes.try_emplace(find_root(parent, static_cast<int>(v)),
                                             std::array<double, 4>{t[0], t[1], t[0], t[1]});
        if (added) continue;
        auto& box = at->second;
        // The four new values are all computed before the assignment, so each one reads the old
        // box.
        box = {std::min(box[0], t[0]), std::min(box[1], t[1]), std::max(box[2], t[0]),
               std::max(box[3], t[1])};
    }
    std::vector<std::array<double, 4>> sorted;
    for (const auto& entry : boxes) sorted.push_back(entry.second);
    // Arrays compare by their first element first, so the boxes end up ordered by left edge. The
    // inner loop below can then stop at the first box that begins to the right of box i.
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        for (size_t j = i + 1; j < sorted.size() && sorted[j][0] <= sorted[i][2]; ++j) {
            // The pair already shares a range of x, so it has to be separate in y. Touching counts
            // as overlap: with box i ending at y = 5, box j may begin at 6 but not at 5.
            const bool apart = sorted[j][1] > sorted[i][3] || sorted[i][1] > sorted[j][3];
            EXPECT_TRUE(apart) << "patches " << i << " and " << j << " overlap";
        }
    }
    check.patches = sorted.size();
    return check;
}

// assimp reads the set with its faces, its vertex copies and its texture.
void expect_assimp_reads(const std::string& objPath, size_t faces, const std::string& atlasName) {
    // A missing program counts as a failure and not as a skipped check, so a run without it cannot
    // pass.
    if (!installed("assimp")) {
        ADD_FAILURE() << "assimp is not installed (tools/setup.sh installs it)";
        return;
    }
    // Joined where position and texture coordinate agree, the vertices are
    // the copies of all groups.
    int status = -1;
    // The suffix is added to the full name: t_tri.obj.ply does not collide with the tTri.ply that
    // gobj writes.
    const std::string joined = objPath + ".ply";
    const std::string said =
        output_of("assimp export '" + objPath + "' '" + joined + "' -jiv", status);
    EXPECT_EQ(status, 0) << said;
    const std::string ply = runner_harness::file_text(joined);
    // Counted in the OBJ and not in the mesh, since a vertex on the border between patches is
    // written once for each of them.
    const size_t vertices = parse_obj(objPath).positions.size();
    // The line breaks on both sides make the match exact; without the last one a count of 12 would
    // also be found in 120.
    EXPECT_NE(ply.find("\nelement vertex " + std::to_string(vertices) + "\n"), std::string::npos)
        << ply.substr(0, 400);
    EXPECT_NE(ply.find("\nelement face " + std::to_string(faces) + "\n"), std::string::npos)
        << ply.substr(0, 400);
    EXPECT_NE(ply.find("\ncomment TextureFile " + atlasName + "\n"), std::string::npos)
        << ply.substr(0, 400);
    // A second look without post-processing, for the figures and names as imported. The run of
    // blanks in the search text is part of assimp's report format and has to match exactly.
    const std::string raw = output_of("assimp info '" + objPath + "' --raw", status);
    EXPECT_EQ(status, 0) << raw;
    EXPECT_NE(raw.find("\nFaces:              " + std::to_string(faces) + "\n"), std::string::npos)
        << raw;
    EXPECT_NE(raw.find("'Texture_0'"), std::string::npos) << raw;
    EXPECT_NE(raw.find("Texture Refs:\n    '" + atlasName + "'"), std::string::npos) << raw;
}

// osgconv converts the set with its texture image found and read.
void expect_osgconv_finds_the_texture(const std::string& objPath, int side) {
    if (!installed("osgconv")) {
        ADD_FAILURE() << "osgconv is not installed (tools/setup.sh installs it)";
        return;
    }
    // .osgt is OpenSceneGraph's text format, so what was loaded can be searched for as plain text.
    const std::string converted = objPath + ".osgt";
    int status = -1;
    const std::string said = output_of("osgconv '" + objPath + "' '" + converted + "'", status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said.find("Error reading file"), std::string::npos) << said;
    const std::string text = runner_harness::file_text(converted);
    // Width, height and depth of the image. They show that pixels were really loaded, where a file
    // name alone would prove only that the reference was kept.
    const std::string size = "Size " + std::to_string(side) + " " + std::to_string(side) + " 1";
    EXPECT_NE(text.find(size), std::string::npos) << "no texture image of " << side << " texels";
}

// Holds one run directory and the item last recorded in it. A test calls exporting first and then
// expect_item_in_out, which compares the run's output with that item.
class TexturedObjEndToEnd : public testing::Test {
protected:
    TexturedObjEndToEnd() : dir("textured_obj") {
        // Programs started by the test inherit the environment, so they run without an X display.
        unsetenv("DISPLAY");
        // The cply runs export to sub/mesh.obj, so the folder is made before the first of them.
        std::filesystem::create_directories(dir.path("sub"));
    }

    // Records `mesh`, runs it through the step's stage with -export `name`;
    // -out goes to out.rec.
    RunResult exporting(const char* step, const TriangleMesh& mesh, const std::string& name) {
        item = synthetic_mesh::mesh_item(mesh);
        synthetic_mesh::write_item_file(dir.path("mesh.rec"), {item});
        const std::string load = "  struct load { string name = \"mesh.rec\" }\n";
        // The chains differ in more than the step: gobj runs with its own settings, while cply
        // gets an image_width of 1024, the atlas side the test then expects.
        if (std::string(step) == "gobj") {
            dir.write("chain.txt", stage_block({kGpuworks, kPixworks}, {"read", "gobj"}, load));
        } else {
            dir.write("chain.txt",
                      stage_block({kPixworks}, {"read", "cply"},
                                  load + "  struct export_obj { int image_width = 1024 }\n"));
        }
        // Leftovers of the previous run are removed, so a file found afterwards was written by
        // this one. A file that is not there makes remove fail, which does not matter.
        for (const char* file : kFiles) std::remove(dir.path(file).c_str());
        std::remove(dir.path("out.rec").c_str());
        return dir.run("-c chain.txt -export " + name + " -out out.rec");
    }

    // Only records of event type 1002 are compared; there must be exactly one, and it must equal
    // the recorded item byte for byte.
    void expect_item_in_out() {
        std::vector<std::vector<uint8_t>> data;
        for (const psv& record : dir.records("out.rec"))
            if (record["eventType"].rInt() == 1002) data.push_back(record_bytes(record));
        // Leaves this helper, not the calling test, when the count is wrong, and so protects the
        // access to data[0].
        ASSERT_EQ(data.size(), 1u);
        EXPECT_EQ(data[0], record_bytes(item));
    }

    // The first five are gobj's output, the last three cply's. The list serves both for cleaning
    // up before a run and for proving that nothing was written, so a new output file has to be
    // added here too.
    static constexpr const char* kFiles[] = {"n_00_tex.jpg",     "t_tex.mtl",       "t_tri.obj",
                                             "tTri.ply",         "tTri.jpg",        "sub/mesh.obj",
                                             "sub/mesh.obj.mtl", "sub/mesh.obj.jpg"};
    RunDirectory dir;
    psv item;
};

}  // namespace

// Sends four meshes through both writers, eight runs in one directory. Each file set is measured
// by check_file_set, and the figures are judged here by mesh and by writer.
TEST_F(TexturedObjEndToEnd, BothWritersPaintEveryFaceInItsColourOnPatchesApart) {
    const struct {
        const char* name;
        TriangleMesh mesh;
        bool readers;  // also opened by assimp and osgconv
        // Neighbouring faces of very different colours: the JPEG's halved
        // chroma carries some of a neighbour's colour into faces of an
        // inradius below 3 texels, so only the larger ones are held to +-3.
        bool sharpColours;
    } meshes[] = {
        {"a cube of six colours", synthetic_mesh::cube(2.0f), true, false},
        {"an icosphere", synthetic_mesh::icosphere(6, 5.0f), true, false},
        {"the 2:1 strip", synthetic_mesh::strip(), false, false},
        {"a height field of 50 k triangles", synthetic_mesh::height_field(250, 100), false, true},
    };
    for (const auto& m : meshes) {
        SCOPED_TRACE(m.name);
        const struct {
            const char* step;
            // gobj has to be given a name as well, but its files keep their own names; see the
            // check on x.obj below.
            const char* exportName;
            const char* obj;
            // The bare name, as the material file gives it and as the reading programs report it,
            // hence without sub/ for cply.
            const char* atlas;
            int side;
            std::vector<std::string> files;
        } writers[] = {
            {"gobj",
             "x.obj",
             "t_tri.obj",
             "n_00_tex.jpg",
             2048,
             {"n_00_tex.jpg", "t_tex.mtl", "t_tri.obj", "tTri.ply", "tTri.jpg"}},
            {"cply",
             "sub/mesh.obj",
             "sub/mesh.obj",
             "mesh.obj.jpg",
             1024,
             {"sub/mesh.obj", "sub/mesh.obj.mtl", "sub/mesh.obj.jpg"}},
        };
        for (const auto& w : writers) {
            SCOPED_TRACE(w.step);
            RunResult result = exporting(w.step, m.mesh, w.exportName);
            // Stops the whole test, because the checks that follow would only report missing
            // files.
            ASSERT_EQ(result.status, 0) << result.out << result.err;
            expect_item_in_out();
            for (const std::string& file : w.files) EXPECT_TRUE(dir.exists(file)) << file;
            // For cply the exported name is one of the expected files, so the condition is limited
            // to gobj, which must not create x.obj.
            EXPECT_FALSE(dir.exists(w.exportName) && std::string(w.step) == "gobj");
            const AtlasCheck check = check_file_set(dir.path(w.obj), m.mesh);
            EXPECT_EQ(check.side, w.side);
            EXPECT_LE(check.largestDeviationLarger, 3);
            // Where colours are mild the limit extends to faces from 2 texels on. At least one
            // must have been measured, as a deviation of 0 over no faces would prove nothing.
            if (!m.sharpColours) {
                EXPECT_GT(check.checkedFaces, 0u);
                EXPECT_LE(check.largestDeviation, 3);
            }
            // Printed for the log only; the numbers help to see how close a passing run was to the
            // limits.
            std::printf(
                "%-34s %s: %zu patches; faces of inradius >= 2 texels: %zu of %zu, largest "
                "channel deviation %d; >= 3 texels: %zu, %d\n",
                m.name, w.step, check.patches, check.checkedFaces, m.mesh.triangles.size(),
                check.largestDeviation, check.checkedLarger, check.largestDeviationLarger);
            // The two lines are searched for as one text, so they must follow each other directly,
            // each value right-aligned in 15 columns.
            if (std::string(w.step) == "gobj" && std::string(m.name) == "the 2:1 strip") {
                EXPECT_NE(result.out.find("              0 rect.z\n            2.2 tlen\n"),
                          std::string::npos)
                    << "written after a retry\n"
                    << result.out;
            }
            if (!m.readers) continue;
            expect_assimp_reads(dir.path(w.obj), m.mesh.triangles.size(), w.atlas);
            expect_osgconv_finds_the_texture(dir.path(w.obj), w.side);
        }
    }
}

// Both inputs leave no files, but they end differently: the empty mesh is a success with a message
// and its item still passes on, the bad one ends the run with status 1.
TEST_F(TexturedObjEndToEnd, AnEmptyMeshWritesNothingAndABadOneFailsTheRun) {
    TriangleMesh bad = synthetic_mesh::one_triangle();
    for (const char* step : {"gobj", "cply"}) {
        SCOPED_TRACE(step);
        const std::string exportName = std::string(step) == "gobj" ? "x.obj" : "sub/mesh.obj";
        RunResult empty = exporting(step, synthetic_mesh::empty_mesh(), exportName);
        EXPECT_EQ(empty.status, 0) << empty.out << empty.err;
        EXPECT_NE(empty.out.find("not written: the mesh has no triangles\n"), std::string::npos)
            << empty.out;
        expect_item_in_out();
        // exporting cleared these names just before the run, so any that exist now would be its
        // work.
        for (const char* file : kFiles) EXPECT_FALSE(dir.exists(file)) << file;

        // Built afresh for each step, because the lines below damage the item.
        item = synthetic_mesh::mesh_item(bad);
        item["tria"].remove("Vertices", true);
        // Puts an Int array in place of the vertices; the expected message quotes its size and
        // type.
        item["tria"].declare("Vertices", cArray(Int, 3, 3, 1), true);
        // Overwrites the recording that chain.txt already names. The run is then started directly,
        // since exporting would record an intact mesh again.
        synthetic_mesh::write_item_file(dir.path("mesh.rec"), {item});
        RunResult failed = dir.run("-c chain.txt -export " + exportName + " -out out.rec");
        EXPECT_EQ(failed.status, 1);
        // The two streams are joined, so the message may arrive on either.
        EXPECT_NE((failed.out + failed.err)
                      .find(std::string(step) + ": [tria.Vertices] is 3 x 3 x 1 Int"),
                  std::string::npos)
            << failed.out << failed.err;
        for (const char* file : kFiles) EXPECT_FALSE(dir.exists(file)) << file;
    }
}
