/*
 * Assembles a frame from its vertices and raw index pairs: descriptor statistics first, then a
 * list of distinct undirected edges. The vertices are moved in before either step, as both read
 * them from the frame.
 */
#include "RegFrame.h"

#include <algorithm>
#include <cmath>

namespace {

void addStatistics(RegFrame& frame) {
    float sum[12] = {};
    float squares[12] = {};
    for (const RegVertex& v : frame.vertices) {
        for (int c = 0; c < 12; ++c) {
            sum[c] += v.attr[c];
            squares[c] += v.attr[c] * v.attr[c];
        }
    }
    const float inverse = 1.0f / static_cast<float>(frame.vertices.size());
    for (int c = 0; c < 12; ++c) {
        frame.attrMean[c] = sum[c] * inverse;
        // Values 1 and 3 give mean 2 and mean square 5, so the deviation is sqrt(5 - 4) = 1. The
        // absolute value keeps a difference that rounding made slightly negative from becoming
        // NaN.
        frame.attrDev[c] = std::sqrt(std::fabs(squares[c] * inverse - frame.attrMean[c] * frame.attrMean[c]));
    }
}

void addEdges(RegFrame& frame, const int32_t* pairs, int pairCount) {
    const int32_t n = static_cast<int32_t>(frame.vertices.size());
    for (int p = 0; p < pairCount; ++p) {
        const int32_t a = pairs[2 * p];
        const int32_t b = pairs[2 * p + 1];
        if (a < 0 || a >= n || b < 0 || b >= n || a == b) continue;
        // Ordering the ends makes (5, 2) and (2, 5) the same key, so the set lets only the first
        // through.
        const std::pair<int32_t, int32_t> edge(std::min(a, b), std::max(a, b));
        if (!frame.edgesSet.insert(edge).second) continue;
        // The id is the size before the push, which equals the new edge's index.
        frame.edges.push_back(RegEdge{edge.first, edge.second, static_cast<int32_t>(frame.edges.size())});
    }
}

}  // namespace

RegFrame buildRegFrame(std::vector<RegVertex> vertices, const int32_t* pairs, int pairCount) {
    RegFrame frame;
    frame.vertices = std::move(vertices);
    addStatistics(frame);
    addEdges(frame, pairs, pairCount);
    return frame;
}
