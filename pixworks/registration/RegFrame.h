#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

// One corner of a frame: its "vert" triple and its 56-byte "vertAttr"
// record (8 head bytes, then the 12 descriptor floats).
struct RegVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint8_t attrHead[8] = {};
    float attr[12] = {};
};
static_assert(sizeof(RegVertex) == 3 * 4 + 8 + 48, "RegVertex is the triple and the attribute record");

// An edge between vertices a < b of one frame; id is its index in the
// frame's edges.
struct RegEdge {
    int32_t a = 0;
    int32_t b = 0;
    int32_t id = 0;
};

// The vertex set of one frame: vertices in "vert" order, per-component
// descriptor mean and deviation, and the distinct edges in item order.
struct RegFrame {
    std::vector<RegVertex> vertices;
    float attrMean[12] = {};
    float attrDev[12] = {};
    std::set<std::pair<int32_t, int32_t>> edgesSet;
    std::vector<RegEdge> edges;
};

// The frame of `vertices` and `pairCount` index pairs (a, b) at `pairs`.
// Statistics in float: mean = sum * (1/n), deviation = sqrt(|sum of squares
// * (1/n) - mean^2|), NaN for n = 0. A pair becomes the edge (min, max)
// unless an index lies outside 0..n-1, both are equal or the edge was seen
// before (in either order).
RegFrame buildRegFrame(std::vector<RegVertex> vertices, const int32_t* pairs, int pairCount);
