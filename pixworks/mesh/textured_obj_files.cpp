/*
 * Turns a painted atlas layout into a JPEG, a material file and an OBJ mesh. obj_lists first gives
 * each group its own copies of its vertices, since a vertex shared by two groups has a different
 * texel in each. write_mesh then formats those lists straight into the room reserved from the
 * output file, with the put functions passing the write position along.
 */
#include "textured_obj_files.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "err.h"
#include "jpeg_file.h"
#include "number_text.h"
#include "output_file.h"

namespace {

// Room for one "v" or "vt" line: three numbers with their blanks.
constexpr size_t kLineRoom = 3 * (kNumberTextRoom + 1) + 8;

// Copies without the terminating zero and returns the position after the last character.
char* put_text(char* at, const char* text) {
    while (*text != '\0') *at++ = *text++;
    return at;
}

// The 1-based decimal of index `v`.
char* put_index(char* at, int32_t v) {
    // Widening before the addition keeps the largest int32_t from overflowing; its successor
    // 2147483648 has ten digits and fits the 12 characters.
    return std::to_chars(at, at + 12, static_cast<int64_t>(v) + 1).ptr;
}

// The OBJ's lists: per group, copies of the vertices its triangles use and
// their texels, and its faces in those copies' numbers.
struct ObjLists {
    std::vector<Point3f> vertices;
    std::vector<Point2f> texels;
    std::vector<TriangleIndex> faces;
};

// Groups {0, 1, 2} and {2, 1, 3} give the vertices 0, 1, 2, 1, 2, 3 and the faces {0, 1, 2} and
// {4, 3, 5}: vertices 1 and 2 appear once per group.
ObjLists obj_lists(const AtlasLayout& layout, const std::vector<Point3f>& vertices,
                   const std::vector<TriangleIndex>& triangles) {
    ObjLists lists;
    // Has two uses within a group: first a mark that a vertex is already in `used`, then the
    // number of its copy. Every entry must be 0 when a group starts.
    std::vector<int32_t> slot(vertices.size(), 0);
    std::vector<int32_t> used;
    for (size_t g = 0; g < layout.groups.size(); ++g) {
        used.clear();
        for (int32_t t : layout.groups[g]) {
            const TriangleIndex& tri = triangles[static_cast<size_t>(t)];
            for (int32_t v : {tri.i0, tri.i1, tri.i2}) {
                if (slot[static_cast<size_t>(v)] == 0) used.push_back(v);
                slot[static_cast<size_t>(v)] = 1;
            }
        }
        std::sort(used.begin(), used.end());
        for (int32_t v : used) {
            // From here on 0 is a valid number, that of the very first copy, and no longer means
            // unseen.
            slot[static_cast<size_t>(v)] = static_cast<int32_t>(lists.vertices.size());
            lists.vertices.push_back(vertices[static_cast<size_t>(v)]);
            lists.texels.push_back(layout.texel(g, vertices[static_cast<size_t>(v)]));
        }
        for (int32_t t : layout.groups[g]) {
            const TriangleIndex& tri = triangles[static_cast<size_t>(t)];
            lists.faces.push_back({slot[static_cast<size_t>(tri.i0)],
                                   slot[static_cast<size_t>(tri.i1)],
                                   slot[static_cast<size_t>(tri.i2)]});
        }
        // Resets only the entries this group touched, so the cost follows the group's size and not
        // the whole vertex list.
        for (int32_t v : used) slot[static_cast<size_t>(v)] = 0;
    }
    return lists;
}

void write_material(const TexturedObjNames& names) {
    OutputFile file(names.material);
    file.text(
        "newmtl Texture_0\n"
        "Ka 1.0 1.0 1.0\n"
        "Kd 1.0 1.0 1.0\n"
        "Ks 0.0 0.0 0.0\n"
        "d 1\n"
        "Ns 1.0\n"
        "illum 1\n"
        "map_Kd " +
        names.atlasReference + "\n");
    file.finish();
}

void write_mesh(const ObjLists& lists, int32_t side, const TexturedObjNames& names) {
    OutputFile file(names.mesh);
    file.text("# obj file generated Norvex 2.0\nmtllib " + names.materialReference +
              "\n# list of vertices\n");
    const double w = side;
    const float lastRow = static_cast<float>(side - 1);
    for (size_t i = 0; i < lists.vertices.size(); ++i) {
        const Point3f& p = lists.vertices[i];
        // The room is doubled because the "v" and the "vt" line are written in one go.
        char* at = put_text(file.reserve(2 * kLineRoom), "v ");
        at = put_number(at, p.x);
        *at++ = ' ';
        at = put_number(at, p.y);
        *at++ = ' ';
        at = put_number(at, p.z);
        at = put_text(at, "\nvt ");
        const Point2f& t = lists.texels[i];
        // The half addresses the texel's centre: column 0 of 2048 gives 0.5 / 2048 =
        // 0.000244140625.
        at = put_number(at, (static_cast<double>(t.x) + 0.5) / w);
        *at++ = ' ';
        // Rows count downward but v grows upward, hence the flip: row 0 of 2048 gives 2047.5 /
        // 2048. The subtraction runs in float, the rest in double.
        at = put_number(at, (static_cast<double>(lastRow - t.y) + 0.5) / w);
        file.used(put_text(at, " 0\n"));
    }
    file.text("# list of faces\ng Texture_0\nusemtl Texture_0\n");
    for (const TriangleIndex& f : lists.faces) {
        char* at = put_text(file.reserve(kLineRoom), "f");
        // Each vertex was written with its own texel, so one number serves both: face {0, 1, 2}
        // becomes "f 1/1 2/2 3/3 ".
        for (int32_t v : {f.i0, f.i1, f.i2}) {
            *at++ = ' ';
            at = put_index(at, v);
            *at++ = '/';
            at = put_index(at, v);
        }
        file.used(put_text(at, " \n"));
    }
    file.finish();
}

}  // namespace

void writeAtlasJpeg(const AtlasLayout& layout, const std::string& name) {
    // Only a result of 1 counts as success; the side is passed twice because the atlas is square.
    if (write_JPEG_file(name.c_str(), 100, static_cast<unsigned>(layout.side),
                        static_cast<unsigned>(layout.side), true, layout.image.data()) != 1) {
        err("%s", ("writing the atlas " + name + " failed").c_str());
    }
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a/b.obj" gives "b.obj", and a path ending in '/' gives an empty text.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void writeTexturedObjFiles(const AtlasLayout& layout, const std::vector<Point3f>& vertices,
                           const std::vector<TriangleIndex>& triangles,
                           const TexturedObjNames& names) {
    // The lists are complete before the first file is opened, so a failure while building them
    // leaves the disk untouched.
    const ObjLists lists = obj_lists(layout, vertices, triangles);
    writeAtlasJpeg(layout, names.atlas);
    write_material(names);
    write_mesh(lists, layout.side, names);
}
