#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Matrix.h"
#include "delaunay.h"
#include "skyline_atlas.h"
#include "vectors.h"

// The texture atlas of a mesh with one flat colour per triangle, as the two
// textured OBJ writers (textured_obj.h) make it: the mesh cut into patches,
// edge-connected triangles that face the same one of six axis directions,
// each patch flattened by the rotation of its direction, packed into one
// square atlas at a common scale, painted in the triangles' colours and grown
// by four texels into the empty space around it.
//
// Direction classes: 0 +z, 1 -z, 2 +y, 3 -y, 4 +x, 5 -x. Rotation k turns
// direction k onto +z; a vertex's patch coordinates are the x and y of its
// rotated position. Atlas texels: x to the right, y down, row 0 on top.

// The six directions, by class.
extern const Point3f kViewDirections[6];

// Rotation k: the identity turned by acos(d.z / |d|) (float) about the axis
// (d.y, -d.x, 0), or (1, 0, 0) when that axis is shorter than 0.001, through
// rotate3D; the float cosine and sine leave residues of about 1e-7.
std::array<Matrix<float>, 6> view_rotations();

// What the two writers do differently when they size the atlas.
struct AtlasRules {
    int32_t side;          // W: the atlas is side x side texels
    bool areaSumInDouble;  // float products of the patch boxes summed in double, else in float
    // The first side L: 1.1 max(longest box side, sqrt(area)) when true,
    // max(1.1 sqrt(area), longest box side) when false.
    bool growLongestSide;
    int32_t scaleMargin;  // scale = (side - scaleMargin) / L
};

// gobj: W 2048, areas summed in float, L = max(1.1 sqrt(area), maxW, maxH), scale 2045 / L.
AtlasRules gobj_atlas_rules();
// cply: W as configured, float products summed in double,
// L = 1.1 max(maxW, maxH, sqrt(area)), scale (W - 4) / L.
AtlasRules cply_atlas_rules(int32_t side);

// One packing attempt: the side L and the scale it gave; when some patch
// found no place, the first such request and the region the packer returned.
struct PackingAttempt {
    float side = 0;
    float scale = 0;
    bool placed = false;
    int32_t requestWidth = 0;
    int32_t requestHeight = 0;
    AtlasRegion region;
};

// The figures the writers print.
struct AtlasFigures {
    size_t floodGroups = 0;  // groups of the flood fill, before the lone triangles move
    std::array<int32_t, 10> groupSizes{};       // groups of exactly n triangles, n below 10
    std::array<int32_t, 10> neighbourCounts{};  // triangles with n neighbours, 9: 9 or more
    float areaRoot = 0;                         // sqrt of the summed box areas (float)
    float estimate = 0;  // the side before the first attempt (gobj: the first attempt's)
    std::vector<PackingAttempt> attempts;
};

enum class AtlasOutcome {
    Painted,      // every patch placed, painted and grown
    NoTriangles,  // nothing to paint: the image is left empty
    NoExtent,     // every patch is a point: nothing to paint
    DoesNotFit,   // the patches do not fit even at their smallest, or the extent is not finite
};

// The atlas of one mesh. Group g holds its triangles in list order (seed
// first) and has direction class groupClass[g]; its patch box runs from
// minCorner[g] to maxCorner[g] in patch coordinates. Vertex v of group g lies
// at texel (q - minCorner[g]) * scale + offset[g] (texel(), float), q its
// patch coordinates: offset[g] is (x - 1, y - 1) of the group's region.
struct AtlasLayout {
    AtlasOutcome outcome = AtlasOutcome::NoTriangles;
    int32_t side = 0;
    std::array<Matrix<float>, 6> rotations = view_rotations();
    std::vector<int32_t> triangleClass;  // per input triangle
    std::vector<std::vector<int32_t>> groups;
    std::vector<int32_t> groupClass;
    std::vector<Point2f> minCorner, maxCorner, offset;
    // (box diagonal, group), the largest pair first: the packing order.
    std::vector<std::pair<float, int32_t>> order;
    float scale = 0;
    std::vector<uint8_t> image;  // side x side x 3, once packed
    AtlasFigures figures;

    Point2f texel(size_t group, const Point3f& vertex) const;
};

// Runs the phases below in order, each only when the one before succeeded.
// Triangle t has colour colours[t]; every index must lie within the vertex
// list (the mesh item reader checks them); rules.side must be at least 8.
AtlasLayout buildAtlasLayout(const std::vector<Point3f>& vertices,
                             const std::vector<TriangleIndex>& triangles,
                             const std::vector<Point3f>& colours, const AtlasRules& rules);

// The phases, for tests and benchmarks.
// Vertex normals (smoothed three times) and the direction class of each
// triangle (triangleClass).
void classifyTriangles(AtlasLayout& layout, const std::vector<Point3f>& vertices,
                       const std::vector<TriangleIndex>& triangles);
// From triangleClass: edges and neighbours, the flood fill, the moves of
// lone triangles and compaction (groups, groupClass).
void groupClassified(AtlasLayout& layout, const std::vector<TriangleIndex>& triangles,
                     size_t vertexCount);
// Patch boxes, the group size counts and the packing order.
void measurePatches(AtlasLayout& layout, const std::vector<Point3f>& vertices,
                    const std::vector<TriangleIndex>& triangles);
// The side estimate and the packing attempts, each at 1 / 1.1 of the scale
// before, until every patch has a region or an attempt at which every patch
// asks for the smallest region (4 x 4) fails; allocates the image when they
// fit.
void packPatches(AtlasLayout& layout, const AtlasRules& rules);
// Every triangle of every group painted in both windings at its texels + 0.5,
// each channel truncated and kept to its low 8 bits.
void paintPatches(AtlasLayout& layout, const std::vector<Point3f>& vertices,
                  const std::vector<TriangleIndex>& triangles, const std::vector<Point3f>& colours);

// Why nothing was written, for outcomes other than Painted: "the mesh has no
// triangles", "every patch of the mesh is a point", "the 12 patches do not
// fit in the 8 x 8 atlas".
std::string outcome_text(const AtlasLayout& layout);
