#pragma once

#include <cstdint>
#include <vector>

#include "CornerFeature.h"
#include "vectors.h"
#include "vertex_edges.h"

class psv;

// The corners the corner step attaches to a frame's item, read into lists:
// "vert" Float (3, N, 1): x, y and a third value per vertex; "verti" Int
// (2, M, 1) index pairs or (3, M, 1) triangles; "vertAttr" of 1-byte elements
// (56, N', 1): 8 head bytes and 12 descriptor floats per vertex, or
// (48, N', 1): the 12 floats alone, with N' >= N.
struct CornerArrays {
    std::vector<Point3f> vertices;
    std::vector<CornerFeature> features;  // position and descriptor of each vertex
    std::vector<VertexEdge> edges;        // distinct edges of "verti"
    int32_t indexEntries = 0;             // pairs or triangles of "verti"
};

// False, `corners` untouched, when the item lacks one of the three arrays.
// An array of another type or other extents, or fewer attribute records than
// vertices, throws a text naming the member and its shape; nothing is read
// past an array's end.
bool readCornerArrays(const psv& item, CornerArrays& corners);
