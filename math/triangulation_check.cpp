/*
 * Decides with exact predicates whether a set of triangles tiles a convex polygon exactly once and
 * whether the surface over it is convex. Triangles are first brought to counter-clockwise order,
 * then split into directed edges grouped by origin, which lets each edge look up its reverse.
 * Edges without one are chained into a boundary that must close, bend only left and wind once. A
 * failed covering test returns at once with covers false; a fold only clears convex.
 */
#include "triangulation_check.h"

#include <algorithm>
#include <cmath>

#include "exact_predicates.h"

namespace {

int orientation(const Point3d& a, const Point3d& b, const Point3d& c) {
    return orientationSign(a.x, a.y, b.x, b.y, c.x, c.y);
}

int sign(double v) { return (v > 0) - (v < 0); }

// Sign of the step from a to b along the axis on which they differ most.
int stepDirection(const Point3d& a, const Point3d& b) {
    // On a straight line, equal directions mean the path goes on and opposite ones that it doubles
    // back.
    return std::fabs(b.x - a.x) >= std::fabs(b.y - a.y) ? sign(b.x - a.x) : sign(b.y - a.y);
}

// Directed edge of a counter-clockwise triangle, with the triangle's third vertex.
struct HalfEdge {
    int32_t to, apex;
    bool operator<(const HalfEdge& o) const { return to < o.to; }
};

// Directed edges grouped by origin: those from vertex v are
// edges[begin[v] .. begin[v + 1]), sorted by target.
struct EdgeTable {
    std::vector<uint32_t> begin;
    std::vector<HalfEdge> edges;

    // The binary search needs each group sorted; the probe's apex is ignored because operator<
    // compares targets only.
    const HalfEdge* find(int32_t from, int32_t to) const {
        const auto first = edges.begin() + begin[from], last = edges.begin() + begin[from + 1];
        const auto at = std::lower_bound(first, last, HalfEdge{to, 0});
        return at != last && at->to == to ? &*at : nullptr;
    }
    bool isVertex(int32_t v) const { return begin[v] != begin[v + 1]; }
};

}  // namespace

HullCheck checkHullTriangulation(const TriangleIndex* triangles, size_t count,
                                 const std::vector<Point3d>& points,
                                 const std::vector<int32_t>& candidates, HullSide side) {
    HullCheck check;
    if (count == 0) return check;
    const size_t n = points.size();
    std::vector<TriangleIndex> ccw(triangles, triangles + count);
    for (TriangleIndex& t : ccw) {
        for (int32_t i : {t.i0, t.i1, t.i2})
            if (i < 0 || size_t(i) >= n) return check;
        if (side == HullSide::upper) std::swap(t.i1, t.i2);
        if (orientation(points[t.i0], points[t.i1], points[t.i2]) <= 0) return check;
    }

    EdgeTable table;
    // Counts go one slot late so that the prefix sum yields group starts: a single triangle (0, 1,
    // 2) with n = 3 gives 0, 1, 1, 1 and then 0, 1, 2, 3.
    table.begin.assign(n + 1, 0);
    for (const TriangleIndex& t : ccw)
        for (int32_t from : {t.i0, t.i1, t.i2}) ++table.begin[from + 1];
    for (size_t v = 0; v < n; ++v) table.begin[v + 1] += table.begin[v];
    table.edges.resize(3 * count);
    std::vector<uint32_t> fill(table.begin.begin(), table.begin.end() - 1);
    for (const TriangleIndex& t : ccw) {
        table.edges[fill[t.i0]++] = HalfEdge{t.i1, t.i2};
        table.edges[fill[t.i1]++] = HalfEdge{t.i2, t.i0};
        table.edges[fill[t.i2]++] = HalfEdge{t.i0, t.i1};
    }
    size_t vertices = 0;
    for (size_t v = 0; v < n; ++v) {
        const auto first = table.edges.begin() + table.begin[v];
        const auto last = table.edges.begin() + table.begin[v + 1];
        if (first == last) continue;
        ++vertices;
        std::sort(first, last);
        // Sorting has put equal targets side by side; a repeated directed edge means two triangles
        // on the same side of it.
        if (std::adjacent_find(first, last, [](const HalfEdge& a, const HalfEdge& b) {
                return a.to == b.to;
            }) != last)
            return check;
    }

    // A directed edge without its reverse lies on the boundary, region on
    // its left; an interior one is looked at once, from its lower vertex.
    const int zSign = side == HullSide::lower ? 1 : -1;
    bool convex = true;
    std::vector<int32_t> boundaryNext(n, -1);
    size_t boundaryEdges = 0;
    int32_t start = -1;
    for (size_t from = 0; from < n; ++from) {
        for (uint32_t e = table.begin[from]; e < table.begin[from + 1]; ++e) {
            const HalfEdge& edge = table.edges[e];
            const HalfEdge* twin = table.find(edge.to, int32_t(from));
            if (twin != nullptr) {
                if (convex && int32_t(from) < edge.to)
                    convex = planeSideSign(points[from], points[edge.to], points[edge.apex],
                                           points[twin->apex]) *
                                 zSign <=
                             0;
                continue;
            }
            // A second boundary edge leaving the same vertex means the outline touches itself
            // there, so it is no simple cycle.
            if (boundaryNext[from] >= 0) return check;
            boundaryNext[from] = edge.to;
            start = int32_t(from);
            ++boundaryEdges;
        }
    }
    // A square cut in two has T = 2, B = 4, V = 4, and 2 + 2 + 4 = 2 * 4. Adding B instead of
    // subtracting it keeps the unsigned arithmetic from wrapping.
    if (boundaryEdges == 0 || count + 2 + boundaryEdges != 2 * vertices) return check;

    // One cycle, turning left or going straight on at every corner, once
    // around: the sign of its steps in x changes twice, vertical steps aside.
    int32_t previous = start, current = boundaryNext[start];
    int signChanges = 0, lastSign = 0, firstSign = 0;
    for (size_t step = 1; step <= boundaryEdges; ++step) {
        const int32_t next = boundaryNext[current];
        // Returning to start before the last step would mean several separate cycles.
        if (next < 0 || (current == start) != (step == boundaryEdges)) return check;
        const Point3d &p = points[previous], &c = points[current], &q = points[next];
        const int turn = orientation(p, c, q);
        if (turn < 0 || (turn == 0 && stepDirection(p, c) != stepDirection(c, q))) return check;
        const int stepSign = sign(q.x - c.x);
        if (stepSign != 0) {
            signChanges += lastSign != 0 && stepSign != lastSign;
            if (firstSign == 0) firstSign = stepSign;
            lastSign = stepSign;
        }
        previous = current;
        current = next;
    }
    // The last comparison closes the cycle: steps of sign +, - count one change inside the loop
    // and one from last back to first.
    if (signChanges + (lastSign != firstSign) != 2) return check;

    check.covers = true;
    check.convex = convex;
    for (int32_t c : candidates)
        if (!table.isVertex(c)) check.leftOut.push_back(c);
    return check;
}
