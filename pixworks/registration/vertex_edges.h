#pragma once

#include <cstdint>
#include <vector>

// An edge between two vertices of one frame, a <= b (a = b when a triangle or
// pair names one vertex twice).
struct VertexEdge {
    int32_t a = 0;
    int32_t b = 0;
};

// The distinct edges of a frame of `vertices` vertices, in order of first
// appearance: from `count` index pairs (i, j) at pairs[2k], or from `count`
// triangles (i0, i1, i2) at triangles[3k], whose sides are taken as
// (i0, i1), (i0, i2), (i1, i2). A pair or triangle with an index outside
// 0 .. vertices - 1 gives no edge at all.
std::vector<VertexEdge> edgesOfPairs(const int32_t* pairs, int count, int vertices);
std::vector<VertexEdge> edgesOfTriangles(const int32_t* triangles, int count, int vertices);
