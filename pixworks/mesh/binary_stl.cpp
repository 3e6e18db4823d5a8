/*
 * Writes a coloured mesh as binary STL with smoothed facet normals. Vertex normals are computed
 * for the whole mesh first, then each triangle becomes one entry holding the mean of its corner
 * normals, its positions and a packed colour word, which is written field by field. The header,
 * the count and the records go out strictly in sequence, so the count has to match the number of
 * records that follow.
 */
#include "binary_stl.h"

#include <algorithm>
#include <cstring>

#include "output_file.h"
#include "trace_line.h"

namespace {

constexpr char kHeaderText[] = "Norvex binary STL";
constexpr size_t kHeaderBytes = 80;

Point3f add(const Point3f& a, const Point3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

Point3f scaled(const Point3f& p, float factor) {
    return {p.x * factor, p.y * factor, p.z * factor};
}

// (p0 - p1) x (p1 - p2), in float.
Point3f face_normal(const Point3f& p0, const Point3f& p1, const Point3f& p2) {
    // The length is twice the triangle's area, so larger triangles weigh more in the vertex means.
    // For (0, 0, 0), (1, 0, 0), (0, 1, 0) the result is (0, 0, 1).
    return {(p1.z - p2.z) * (p0.y - p1.y) - (p1.y - p2.y) * (p0.z - p1.z),
            (p0.z - p1.z) * (p1.x - p2.x) - (p1.z - p2.z) * (p0.x - p1.x),
            (p1.y - p2.y) * (p0.x - p1.x) - (p0.y - p1.y) * (p1.x - p2.x)};
}

// The mean face normal of each vertex.
std::vector<Point3f> vertex_normals(const std::vector<Point3f>& vertices,
                                    const std::vector<TriangleIndex>& triangles) {
    std::vector<Point3f> sums(vertices.size());
    std::vector<int32_t> counts(vertices.size(), 0);
    for (const TriangleIndex& t : triangles) {
        Point3f n = face_normal(vertices[t.i0], vertices[t.i1], vertices[t.i2]);
        for (int32_t i : {t.i0, t.i1, t.i2}) {
            sums[i] = add(sums[i], n);
            ++counts[i];
        }
    }
    for (size_t i = 0; i < sums.size(); ++i) {
        // Vertices in no triangle keep their zero sum, which also avoids dividing by zero.
        if (counts[i] != 0) sums[i] = scaled(sums[i], static_cast<float>(1.0 / counts[i]));
    }
    return sums;
}

// A channel limited to 0 to 255 (NaN as 0), divided by 8 in float, truncated.
int32_t channel_eighth(float channel) {
    // Written as a negated comparison so that NaN, which fails every ordering test, also ends
    // here.
    if (!(channel > 0.0f)) return 0;
    return static_cast<int32_t>(std::min(channel, 255.0f) * 0.125f);
}

void write_point(ByteOutput& out, const float* xyz) {
    for (int i = 0; i < 3; ++i) out.leFloat(xyz[i]);
}

// Two points' worth of code give 12 bytes of normal, 36 of corners and 2 of colour, 50 in all;
// writing the struct whole would add its padding.
void write_entry(ByteOutput& out, const STLEntry& entry) {
    write_point(out, entry.normal);
    for (const float* corner : entry.corners) write_point(out, corner);
    out.le16(entry.attribute);
}

void copy_point(float* into, const Point3f& p) {
    into[0] = p.x;
    into[1] = p.y;
    into[2] = p.z;
}

}  // namespace

int32_t stl_colour_word(const Point3f& colour) {
    // The added 32 ends up as bit 15, above three 5-bit channels. Black gives 32768 and white (63
    // * 32 + 31) * 32 + 31 = 65535, so the cast to 16 bits in the writer loses nothing.
    return ((channel_eighth(colour.x) + 32) * 32 + channel_eighth(colour.y)) * 32 +
           channel_eighth(colour.z);
}

void writeBinarySTL(const std::vector<Point3f>& vertices,
                    const std::vector<TriangleIndex>& triangles,
                    const std::vector<Point3f>& colours, const std::string& name) {
    trace_line(std::to_string(sizeof(STLEntry)), "sizeof(STLEntry)");
    OutputFile file(name);
    file.bytes(kHeaderText, sizeof(kHeaderText) - 1);
    // The text without its terminator takes 17 bytes, which leaves 63 zeros.
    file.zeros(kHeaderBytes - (sizeof(kHeaderText) - 1));
    const std::vector<Point3f> normals = vertex_normals(vertices, triangles);
    file.le32(static_cast<uint32_t>(triangles.size()));
    int32_t largest = 0;
    // Above the largest possible word, 65535, so the first triangle replaces it.
    int32_t smallest = 1000000;
    for (size_t t = 0; t < triangles.size(); ++t) {
        const TriangleIndex& triangle = triangles[t];
        STLEntry entry;
        Point3f mean =
            scaled(add(add(normals[triangle.i0], normals[triangle.i1]), normals[triangle.i2]),
                   0.33333334f);
        copy_point(entry.normal, mean);
        copy_point(entry.corners[0], vertices[triangle.i0]);
        copy_point(entry.corners[1], vertices[triangle.i1]);
        copy_point(entry.corners[2], vertices[triangle.i2]);
        int32_t word = stl_colour_word(colours[t]);
        entry.attribute = static_cast<uint16_t>(word);
        write_entry(file, entry);
        largest = std::max(largest, word);
        smallest = std::min(smallest, word);
    }
    trace_line(std::to_string(largest), "imax");
    trace_line(std::to_string(smallest), "imin");
    file.finish();
}
