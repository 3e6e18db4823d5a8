#include "triangulation_check.h"

#include <algorithm>

namespace {

long double orientation(const PlanarPoint& a, const PlanarPoint& b, const PlanarPoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

int sign(long double v) { return (v > 0) - (v < 0); }

// Directed edges grouped by origin: targets of vertex v are
// targets[begin[v] .. begin[v + 1]), sorted.
struct EdgeTable {
    std::vector<uint32_t> begin;
    std::vector<int32_t> targets;

    bool contains(int32_t from, int32_t to) const {
        const auto first = targets.begin() + begin[from];
        const auto last = targets.begin() + begin[from + 1];
        return std::binary_search(first, last, to);
    }
};

}  // namespace

bool isConvexTriangulation(const TriangleIndex* triangles, size_t count,
                           const std::vector<PlanarPoint>& at) {
    if (count == 0) return false;
    const size_t n = at.size();
    std::vector<TriangleIndex> ccw(triangles, triangles + count);
    for (TriangleIndex& t : ccw) {
        for (int32_t i : {t.i0, t.i1, t.i2})
            if (i < 0 || size_t(i) >= n) return false;
        const int turn = sign(orientation(at[t.i0], at[t.i1], at[t.i2]));
        if (turn == 0) return false;  // also two equal indices
        if (turn < 0) std::swap(t.i1, t.i2);
    }

    EdgeTable edges;
    edges.begin.assign(n + 1, 0);
    for (const TriangleIndex& t : ccw)
        for (int32_t from : {t.i0, t.i1, t.i2}) ++edges.begin[from + 1];
    for (size_t v = 0; v < n; ++v) edges.begin[v + 1] += edges.begin[v];
    edges.targets.resize(3 * count);
    std::vector<uint32_t> fill(edges.begin.begin(), edges.begin.end() - 1);
    for (const TriangleIndex& t : ccw) {
        edges.targets[fill[t.i0]++] = t.i1;
        edges.targets[fill[t.i1]++] = t.i2;
        edges.targets[fill[t.i2]++] = t.i0;
    }
    size_t vertices = 0;
    for (size_t v = 0; v < n; ++v) {
        const auto first = edges.targets.begin() + edges.begin[v];
        const auto last = edges.targets.begin() + edges.begin[v + 1];
        if (first == last) continue;
        ++vertices;
        std::sort(first, last);
        if (std::adjacent_find(first, last) != last) return false;
    }

    // A directed edge without its reverse lies on the boundary, region on its left.
    std::vector<int32_t> boundaryNext(n, -1);
    size_t boundaryEdges = 0;
    int32_t start = -1;
    for (size_t from = 0; from < n; ++from) {
        for (uint32_t e = edges.begin[from]; e < edges.begin[from + 1]; ++e) {
            const int32_t to = edges.targets[e];
            if (edges.contains(to, int32_t(from))) continue;
            if (boundaryNext[from] >= 0) return false;
            boundaryNext[from] = to;
            start = int32_t(from);
            ++boundaryEdges;
        }
    }
    if (boundaryEdges == 0 || count + 2 + boundaryEdges != 2 * vertices) return false;

    // One cycle, convex at every corner, turning once: x goes right, then left.
    int32_t previous = start, current = boundaryNext[start];
    int directionChanges = 0;
    int lastDirection = sign(at[current].x - at[previous].x);
    for (size_t step = 1; step <= boundaryEdges; ++step) {
        const int32_t next = boundaryNext[current];
        if (next < 0 || (current == start) != (step == boundaryEdges)) return false;
        if (orientation(at[previous], at[current], at[next]) <= 0) return false;
        const int direction = sign(at[next].x - at[current].x);
        if (direction == 0) return false;
        directionChanges += direction != lastDirection;
        lastDirection = direction;
        previous = current;
        current = next;
    }
    return directionChanges == 2;
}
