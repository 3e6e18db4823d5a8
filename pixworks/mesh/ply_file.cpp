/*
 * Writes ASCII PLY files of a coloured mesh or a coloured point cloud. Both writers send the
 * header first and then format each body line directly in the output's buffer: reserve() gives the
 * room, the put functions move a pointer along it, and used() takes what was written. Coordinates
 * are cut to four decimals and colour channels to integers on the way.
 */
#include "ply_file.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "number_text.h"
#include "output_file.h"

namespace {

// Lines 1 to 7 of a header: the vertex element with its coordinates.
std::string vertex_lines(size_t count) {
    return "ply\nformat ascii 1.0\ncomment Norvex\nelement vertex " + std::to_string(count) +
           "\nproperty float x\nproperty float y\nproperty float z\n";
}

// Lines 8 and 9 of a mesh header: the face element.
std::string face_lines(size_t count) {
    return "element face " + std::to_string(count) + "\nproperty list uchar int vertex_index\n";
}

// The last four lines: the colour of a face, or of a point.
const char* const kColourLines =
    "property uchar red\n"
    "property uchar green\n"
    "property uchar blue\n"
    "end_header\n";

// Room for one body line: six numbers with their blanks, a line feed.
constexpr size_t kLineRoom = 6 * (kNumberTextRoom + 1) + 1;

char* put_int(char* at, long long value) {
    // A long long needs at most 20 characters, so the conversion always fits.
    at = std::to_chars(at, at + 24, value).ptr;
    *at++ = ' ';
    return at;
}

char* put_coordinates(char* at, const Point3f& p) {
    for (float c : {p.x, p.y, p.z}) {
        at = put_number(at, ply_coordinate(c));
        *at++ = ' ';
    }
    return at;
}

char* put_colour(char* at, const Point3f& colour) {
    for (float channel : {colour.x, colour.y, colour.z}) at = put_int(at, ply_channel(channel));
    return at;
}

}  // namespace

double ply_coordinate(float c) {
    // Further decimals are cut, not rounded: 1.23456 becomes 12345 and is returned as 1.2345.
    double truncated = std::trunc(static_cast<double>(c * 10000.0f));
    // As an integer: -0.00009 gives 0, not -0.
    if (truncated == 0.0) truncated = 0.0;
    return truncated * 0.0001;
}

int ply_channel(float channel) {
    // NaN and values beyond the int range are taken out first, since casting them is undefined.
    // The upper test uses 2^31 because a float cannot hold INT_MAX exactly.
    if (std::isnan(channel)) return 0;
    if (channel <= -2147483648.0f) return INT_MIN;
    if (channel >= 2147483648.0f) return INT_MAX;
    return static_cast<int>(channel);
}

void writePlyMesh(const std::vector<Point3f>& vertices, const std::vector<TriangleIndex>& triangles,
                  const std::vector<Point3f>& colours, const std::string& name) {
    OutputFile file(name);
    file.text(vertex_lines(vertices.size()) + face_lines(triangles.size()) + kColourLines);
    for (const Point3f& p : vertices) {
        char* at = put_coordinates(file.reserve(kLineRoom), p);
        *at++ = '\n';
        file.used(at);
    }
    for (size_t t = 0; t < triangles.size(); ++t) {
        const TriangleIndex& triangle = triangles[t];
        char* at = file.reserve(kLineRoom);
        *at++ = '3';
        *at++ = ' ';
        // Each number brings its own blank, so a red face reads "3 0 1 2 255 0 0 " before the line
        // feed.
        for (int32_t index : {triangle.i0, triangle.i1, triangle.i2}) at = put_int(at, index);
        at = put_colour(at, colours[t]);
        *at++ = '\n';
        file.used(at);
    }
    file.finish();
}

void writePlyPoints(const std::vector<Point3f>& points, const std::vector<Point3f>& colours,
                    const std::string& name) {
    OutputFile file(name);
    // With no face element in between, the colour properties belong to the vertex element, which
    // is why each colour follows its coordinates on the same line.
    file.text(vertex_lines(points.size()) + kColourLines);
    for (size_t i = 0; i < points.size(); ++i) {
        char* at = put_colour(put_coordinates(file.reserve(kLineRoom), points[i]), colours[i]);
        *at++ = '\n';
        file.used(at);
    }
    file.finish();
}
