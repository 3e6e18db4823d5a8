/*
 * Runs the command line tools assimp and osgconv and parses what they print or convert, along with
 * OBJ text, into small structs. The expect_ functions then compare these with the source mesh
 * through gtest assertions. Vertices and triangles are matched by position, because a converter
 * may reorder or repeat them. Failures travel as -1 or as an empty text until an expectation meets
 * them.
 */
#include "mesh_readers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "openflight_records.h"

namespace mesh_readers {

namespace {

// Single quotes keep spaces and $ in a path literal; the text itself must contain no single quote.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs a shell command; its exit status and its standard output and error.
int run(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
    int status = pclose(pipe);
    // A command killed by a signal has no exit status and yields -1, which no real status from 0
    // to 255 can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The leading newline ties the label to the start of a line, so a label on the very first line of
// the text is not found. strtol skips the padding: "Faces:   12" gives 12.
long count_after(const std::string& text, const std::string& label) {
    size_t at = text.find("\n" + label);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + 1 + label.size(), nullptr, 10);
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool installed(const std::string& program) {
    std::string ignored;
    return run("command -v " + quoted(program), ignored) == 0;
}

AssimpInfo assimp_info(const std::string& file) {
    AssimpInfo info;
    int status = run("assimp info " + quoted(file) + " --raw", info.text);
    info.vertices = count_after(info.text, "Vertices:");
    info.faces = count_after(info.text, "Faces:");
    // A printed ERROR or an absent Faces line counts as not loaded even when the exit status is 0.
    info.loaded = status == 0 && info.text.find("ERROR") == std::string::npos && info.faces >= 0;
    return info;
}

std::string osgconv(const std::string& file, const std::string& converted) {
    // Without this, a file left by an earlier run could pass for the new result.
    std::remove(converted.c_str());
    std::string output;
    if (run("osgconv " + quoted(file) + " " + quoted(converted), output) != 0) return "";
    return file_text(converted);
}

ObjText parse_obj(const std::string& text) {
    ObjText obj;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "v") {
            Point3f p;
            fields >> p.x >> p.y >> p.z;
            obj.positions.push_back(p);
        } else if (tag == "f") {
            std::array<Point3f, 3> face;
            for (Point3f& corner : face) {
                std::string reference;
                fields >> reference;
                // strtol stops at the slash, so 7/2/3 gives the position index 7. OBJ indices
                // start at 1 and are looked up at once, so a face finds only positions listed
                // above it.
                long index = std::strtol(reference.c_str(), nullptr, 10);
                if (index >= 1 && static_cast<size_t>(index) <= obj.positions.size()) {
                    corner = obj.positions[static_cast<size_t>(index - 1)];
                }
            }
            obj.faces.push_back(face);
        }
    }
    return obj;
}

// Walks the text token by token. The variable array holds the last array name seen, which decides
// where the next vector goes in the newest geometry. Normals and primitive sets are noted too,
// which keeps their numbers out of the vertices and colours.
std::vector<OsgGeometry> parse_osgt(const std::string& text) {
    std::vector<OsgGeometry> geometries;
    std::istringstream tokens(text);
    std::string token;
    std::string array;  // the array whose vector comes next
    while (tokens >> token) {
        if (token == "osg::Geometry") {
            geometries.emplace_back();
        } else if (token == "VertexArray" || token == "ColorArray" || token == "NormalArray" ||
                   token == "PrimitiveSetList") {
            array = token;
        } else if (token == "Binding" && array == "ColorArray" && !geometries.empty()) {
            tokens >> geometries.back().colourBinding;
        } else if (token == "vector") {
            size_t count = 0;
            // Reads the count and the opening brace; the closing brace, not the count, ends the
            // loop below.
            tokens >> count >> token;
            std::vector<float> values;
            while (tokens >> token && token != "}")
                values.push_back(std::strtof(token.c_str(), nullptr));
            if (geometries.empty()) continue;
            OsgGeometry& geometry = geometries.back();
            if (array == "VertexArray") {
                for (size_t i = 0; i + 2 < values.size(); i += 3)
                    geometry.vertices.push_back({values[i], values[i + 1], values[i + 2]});
            } else if (array == "ColorArray") {
                for (size_t i = 0; i + 3 < values.size(); i += 4)
                    geometry.colours.push_back(
                        {values[i], values[i + 1], values[i + 2], values[i + 3]});
            }
            array.clear();
        }
    }
    return geometries;
}

// The first vertex within 0.001 on each axis wins, so of two coinciding vertices the lower index
// is returned. The margin absorbs digits lost in text files.
long vertex_at(const TriangleMesh& mesh, const Point3f& p) {
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Point3f& q = mesh.vertices[i];
        if (std::fabs(p.x - q.x) < 1e-3f && std::fabs(p.y - q.y) < 1e-3f &&
            std::fabs(p.z - q.z) < 1e-3f)
            return static_cast<long>(i);
    }
    return -1;
}

// Compares the three rotations of each triangle, so the starting corner is free but the winding is
// not: for triangle 0 1 2, corners 2 0 1 match and 0 2 1 do not.
long triangle_at(const TriangleMesh& mesh, const Point3f& a, const Point3f& b, const Point3f& c) {
    const std::array<long, 3> corners = {vertex_at(mesh, a), vertex_at(mesh, b),
                                         vertex_at(mesh, c)};
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const TriangleIndex& w = mesh.triangles[t];
        for (const std::array<long, 3>& turn :
             {std::array<long, 3>{w.i0, w.i1, w.i2}, std::array<long, 3>{w.i1, w.i2, w.i0},
              std::array<long, 3>{w.i2, w.i0, w.i1}}) {
            if (turn == corners) return static_cast<long>(t);
        }
    }
    return -1;
}

void expect_assimp_counts(const std::string& file, size_t vertices, size_t faces) {
    AssimpInfo info = assimp_info(file);
    ASSERT_TRUE(info.loaded) << info.text;
    EXPECT_EQ(info.vertices, static_cast<long>(vertices));
    EXPECT_EQ(info.faces, static_cast<long>(faces));
}

void expect_obj_holds(const std::string& objText, const TriangleMesh& mesh) {
    ObjText obj = parse_obj(objText);
    ASSERT_EQ(obj.faces.size(), mesh.triangles.size());
    std::set<long> faces, positions;
    for (const auto& face : obj.faces) faces.insert(triangle_at(mesh, face[0], face[1], face[2]));
    for (const Point3f& p : obj.positions) positions.insert(vertex_at(mesh, p));
    EXPECT_EQ(faces.count(-1), 0u) << "a face at other positions or in another winding";
    // With equal face counts and no -1, as many distinct indices as triangles means each triangle
    // occurs exactly once.
    EXPECT_EQ(faces.size(), mesh.triangles.size());
    EXPECT_EQ(positions.count(-1), 0u);
    // The set folds repeated positions together, so extra copies do no harm, but a vertex that no
    // triangle uses must be present too.
    EXPECT_EQ(positions.size(), mesh.vertices.size());
}

void expect_palette_colours(const std::string& osgtText, const TriangleMesh& mesh,
                            const FltPaletteBuilder& palette) {
    const FltColorPalette table(palette);
    size_t coloured = 0;
    for (const OsgGeometry& geometry : parse_osgt(osgtText)) {
        ASSERT_EQ(geometry.colourBinding, "BIND_OVERALL");
        ASSERT_EQ(geometry.colours.size(), 1u);
        for (size_t v = 0; v + 2 < geometry.vertices.size(); v += 3) {
            long t = triangle_at(mesh, geometry.vertices[v], geometry.vertices[v + 1],
                                 geometry.vertices[v + 2]);
            ASSERT_GE(t, 0);
            const FltPaletteEntry& entry = palette.entries[static_cast<size_t>(t)];
            const uint32_t colour = table.colors[entry.palEntryInd];
            // Intensity 127 is full strength, and 255 brings the byte to the range 0 to 1: byte
            // 200 at intensity 63 gives about 0.389.
            const float scale = static_cast<float>(entry.intensity) / 127.0f / 255.0f;
            for (size_t channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(geometry.colours[0][channel],
                            static_cast<float>(colour >> (8 * channel) & 0xFF) * scale, 1e-4)
                    << "triangle " << t << " channel " << channel;
            }
            ++coloured;
        }
    }
    // An empty text gives no geometries and skips the loop, so this count is what fails then.
    EXPECT_EQ(coloured, mesh.triangles.size());
}

}  // namespace mesh_readers
