/*
 * Exports a mesh with a texture atlas under fixed file names and traces the figures of the layout
 * on the way. writeTexturedMesh has buildAtlasLayout compute everything once; the print functions
 * and the writers then only read that layout. Figures on groups and packing come out before the
 * outcome is judged, so they are there for a failed layout too. The statistics and the two debug
 * files follow only after the OBJ set has been written.
 */
#include "textured_mesh.h"

#include <charconv>
#include <iomanip>
#include <string>

#include "ConsoleLine.h"
#include "atlas_layout.h"
#include "err.h"
#include "number_text.h"
#include "output_file.h"
#include "point_mapping.h"
#include "textured_obj_files.h"
#include "time_count.h"
#include "trace_line.h"

namespace {

const char* const kAtlas = "n_00_tex.jpg";
const char* const kMaterial = "t_tex.mtl";
const char* const kMesh = "t_tri.obj";
const char* const kDebugMesh = "tTri.ply";
const char* const kDebugAtlas = "tTri.jpg";

// The debug colour of each direction class.
const int kViewColours[6][3] = {{255, 0, 0},   {255, 255, 0}, {0, 255, 0},
                                {0, 255, 255}, {0, 0, 255},   {255, 0, 255}};

// Rotation k is applied to direction k, so both tables must list the six directions in the same
// order. setw holds for one value only and is therefore repeated.
void print_rotations() {
    const std::array<Matrix<float>, 6> rotations = view_rotations();
    for (size_t k = 0; k < 6; ++k) {
        const Point3f turned = transformPointF(rotations[k], kViewDirections[k]);
        ConsoleLine() << std::setw(12) << turned.x << std::setw(12) << turned.y << std::setw(12)
                      << turned.z << "\n";
    }
}

void print_groups(const AtlasLayout& layout) {
    const AtlasFigures& figures = layout.figures;
    // The cast to a signed type comes before the subtraction, so that zero groups print -1 instead
    // of a wrapped huge number.
    trace_line(std::to_string(static_cast<long long>(figures.floodGroups) - 1), "currentGroup");
    trace_line(std::to_string(figures.floodGroups), "groups.size()");
    trace_line(std::to_string(layout.groups.size()), "groups.size()");
    for (size_t n = 0; n < figures.groupSizes.size(); ++n)
        trace_line(std::to_string(figures.groupSizes[n]), "rCnt[" + std::to_string(n) + "]");
}

// Reads order[0] unconditionally, so the caller must make sure that the layout has groups.
void print_packing(const AtlasLayout& layout) {
    const AtlasFigures& figures = layout.figures;
    trace_line(number_text(layout.order[0].first), "len[0].first");
    trace_line(number_text(figures.estimate), "tlen");
    for (size_t i = 0; i < figures.attempts.size(); ++i) {
        const PackingAttempt& attempt = figures.attempts[i];
        if (attempt.placed) continue;
        // The height is printed only when the widths agree: a returned width of 0 for a request of
        // 40 prints "rect.z" with 0.
        if (attempt.region.width != attempt.requestWidth) {
            trace_line(std::to_string(attempt.region.width), "rect.z");
        } else {
            trace_line(std::to_string(attempt.region.height), "rect.w");
        }
        // The last attempt has no successor whose side could be printed.
        if (i + 1 < figures.attempts.size())
            trace_line(number_text(figures.attempts[i + 1].side), "tlen");
    }
}

void print_statistics(const AtlasLayout& layout) {
    // Starts at 1 because print_packing has already printed entry 0; with three patches only
    // entries 1 and 2 appear.
    for (size_t k = 1; k <= 4 && k < layout.order.size(); ++k)
        trace_line(number_text(layout.order[k].first), "len[" + std::to_string(k) + "].first");
    const auto& counts = layout.figures.neighbourCounts;
    for (size_t n = 0; n < counts.size(); ++n)
        trace_line(std::to_string(counts[n]), "rv[" + std::to_string(n) + "]");
}

char* put_int(char* at, long long value) {
    // A 64-bit value takes at most 20 characters, sign included, so 24 always suffice. to_chars
    // writes no terminating zero, and the returned pointer is where the next value goes.
    at = std::to_chars(at, at + 24, value).ptr;
    *at++ = ' ';
    return at;
}

// The input mesh as ASCII PLY: every vertex as it is, the triangles group by
// group in the colour of their class.
void write_debug_mesh(const AtlasLayout& layout, const std::vector<Point3f>& vertices,
                      const std::vector<TriangleIndex>& triangles) {
    OutputFile file(kDebugMesh);
    file.text("ply\nformat ascii 1.0\nelement vertex " + std::to_string(vertices.size()) +
              "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
              std::to_string(triangles.size()) +
              "\nproperty list uchar int vertex_index\nproperty uchar red\nproperty uchar "
              "green\nproperty uchar blue\nend_header\n");
    // One bound serves both kinds of line: a vertex line has three numbers, a face line seven
    // integers, of which the leading 3 is one digit and the channels at most three.
    constexpr size_t kLineRoom = 6 * (kNumberTextRoom + 1) + 4;
    for (const Point3f& p : vertices) {
        char* at = file.reserve(kLineRoom);
        for (float c : {p.x, p.y, p.z}) {
            at = put_number(at, c);
            *at++ = ' ';
        }
        *at++ = '\n';
        file.used(at);
    }
    // The header has announced triangles.size() faces, so the groups together must hold each
    // triangle exactly once.
    for (const std::vector<int32_t>& group : layout.groups) {
        for (int32_t t : group) {
            const TriangleIndex& tri = triangles[static_cast<size_t>(t)];
            // The class is looked up by triangle number, not by position in the group, and must
            // lie in 0 to 5.
            const int* colour = kViewColours[layout.triangleClass[static_cast<size_t>(t)]];
            char* at = file.reserve(kLineRoom);
            at = put_int(at, 3);
            for (int32_t v : {tri.i0, tri.i1, tri.i2}) at = put_int(at, v);
            for (int k = 0; k < 3; ++k) at = put_int(at, colour[k]);
            *at++ = '\n';
            file.used(at);
        }
    }
    file.finish();
}

}  // namespace

void writeTexturedMesh(const std::vector<TriangleIndex>& triangles,
                       const std::vector<Point3f>& vertices, const std::vector<Point3f>& colours) {
    print_rotations();
    const int64_t started = time_count();
    const AtlasLayout layout = buildAtlasLayout(vertices, triangles, colours, gobj_atlas_rules());
    print_groups(layout);
    if (!layout.groups.empty()) print_packing(layout);
    if (layout.outcome == AtlasOutcome::DoesNotFit)
        err("%s", (outcome_text(layout) + "; " + kMesh + " not written").c_str());
    if (layout.outcome != AtlasOutcome::Painted) {
        ConsoleLine() << kMesh << " not written: " << outcome_text(layout) << "\n";
        return;
    }
    // Material file and atlas lie in the working directory, so path and reference are the same
    // name.
    writeTexturedObjFiles(layout, vertices, triangles,
                          {kAtlas, kMaterial, kMesh, kMaterial, kAtlas});
    print_statistics(layout);
    write_debug_mesh(layout, vertices, triangles);
    writeAtlasJpeg(layout, kDebugAtlas);
    // The integer division drops the fraction: a difference of 2999 prints 2.
    ConsoleLine() << "indexing time " << (time_count() - started) / 1000 << " ms\n" << std::flush;
}
