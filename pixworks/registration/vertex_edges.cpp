/*
 * Lists the distinct undirected edges of index pairs or triangles. Both functions feed an
 * EdgeCollector, which drops repeats through a set while a vector keeps the order of first
 * appearance.
 */
#include "vertex_edges.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

// Collects distinct edges in order of first appearance.
class EdgeCollector {
public:
    explicit EdgeCollector(int vertices) : vertices(vertices) {}

    bool inRange(int32_t i) const { return i >= 0 && i < vertices; }

    void add(int32_t i, int32_t j) {
        // Smaller index first, so (5, 2) and (2, 5) count as one edge.
        VertexEdge edge{std::min(i, j), std::max(i, j)};
        if (seen.insert({edge.a, edge.b}).second) edges.push_back(edge);
    }

    std::vector<VertexEdge> edges;

private:
    int vertices;
    std::set<std::pair<int32_t, int32_t>> seen;
};

}  // namespace

std::vector<VertexEdge> edgesOfPairs(const int32_t* pairs, int count, int vertices) {
    EdgeCollector collector(vertices);
    for (int k = 0; k < count; ++k) {
        // Widened before multiplying, as 2 * k would overflow int from k = 2^30.
        const int32_t* p = pairs + 2 * static_cast<int64_t>(k);
        if (collector.inRange(p[0]) && collector.inRange(p[1])) collector.add(p[0], p[1]);
    }
    return collector.edges;
}

std::vector<VertexEdge> edgesOfTriangles(const int32_t* triangles, int count, int vertices) {
    EdgeCollector collector(vertices);
    for (int k = 0; k < count; ++k) {
        const int32_t* t = triangles + 3 * static_cast<int64_t>(k);
        // All three are checked before any side is added, so a bad index leaves no partial
        // triangle.
        if (!collector.inRange(t[0]) || !collector.inRange(t[1]) || !collector.inRange(t[2])) continue;
        collector.add(t[0], t[1]);
        collector.add(t[0], t[2]);
        collector.add(t[1], t[2]);
    }
    return collector.edges;
}
