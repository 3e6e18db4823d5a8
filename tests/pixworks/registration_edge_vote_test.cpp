// Edges of a frame's corners and the vote that keeps matches along them.
#include <gtest/gtest.h>

#include <vector>

#include "edge_vote.h"
#include "vertex_edges.h"

namespace {

std::vector<std::pair<int, int>> asPairs(const std::vector<VertexEdge>& edges) {
    std::vector<std::pair<int, int>> out;
    for (const VertexEdge& e : edges) out.emplace_back(e.a, e.b);
    return out;
}

using Pairs = std::vector<std::pair<int, int>>;

}  // namespace

// Vertex indices must lie in 0 to 7 here. Sides come first-second, first-third, second-third, each
// with its lower index in front, so {2, 0, 1} gives (0, 2), (1, 2), (0, 1). One bad index drops
// the whole triangle, not just the sides that touch it.
TEST(VertexEdges, TrianglesGiveTheirDistinctSidesInOrder) {
    struct Case {
        const char* name;
        std::vector<int32_t> triangles;
        Pairs expected;
    };
    const Case cases[] = {
        {"one triangle, sides ordered", {2, 0, 1}, {{0, 2}, {1, 2}, {0, 1}}},
        {"a shared side once", {0, 1, 2, 2, 1, 3}, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {1, 3}}},
        {"an index equal to the count: nothing", {0, 1, 8, 1, 2, 3}, {{1, 2}, {1, 3}, {2, 3}}},
        {"a negative index: nothing", {-1, 1, 2}, {}},
        {"a repeated index", {5, 5, 7}, {{5, 5}, {5, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(asPairs(edgesOfTriangles(c.triangles.data(), static_cast<int>(c.triangles.size() / 3), 8)), c.expected);
    }
}

TEST(VertexEdges, PairsGiveDistinctOrderedEdges) {
    // (1, 3) repeats (3, 1) once ordered, and (0, 8) names a vertex equal to the count of 8, so
    // both go. (2, 2) stays, as an edge may join a vertex to itself.
    const std::vector<int32_t> pairs{3, 1, 1, 3, 0, 8, 2, 2, 0, 7};
    EXPECT_EQ(asPairs(edgesOfPairs(pairs.data(), 5, 8)), (Pairs{{1, 3}, {2, 2}, {0, 7}}));
}

// The previous position is the current one minus the motion, so the second vertex's motion is set
// directly. The limit is strict: motions 23 and 3 differ by exactly 20 and give no vote. With a
// single edge both matches stand or fall together, hence 2 or 0 kept.
TEST(EdgeVote, MotionDifferenceBelowTwentyVotes) {
    struct Case {
        const char* name;
        Point3f secondMotion;  // the first vertex moves by (3, 0, 0)
        int kept;
    };
    const Case cases[] = {
        {"nearly the same motion", {3, 1, 0}, 2},
        {"19.99 apart", {3 + 19.99f, 0, 0}, 2},
        {"exactly 20.0 apart", {23, 0, 0}, 0},
        {"27 apart", {30, 0, 0}, 0},
        {"apart in z", {3, 0, 20}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point3f> current{{50, 50, 0}, {100, 60, 0}};
        const std::vector<Point3f> previous{{47, 50, 0},
                                            {100 - c.secondMotion.x, 60 - c.secondMotion.y, -c.secondMotion.z}};
        std::vector<int32_t> matches{0, 1};
        EXPECT_EQ(keepMatchesAlongEdges(current, previous, {{0, 1}}, matches), c.kept);
        EXPECT_EQ(matches, c.kept ? (std::vector<int32_t>{0, 1}) : (std::vector<int32_t>{-1, -1}));
    }
}

TEST(EdgeVote, RepeatedIndexKeepsItsMatchAndLonelyMatchesGo) {
    // Vertex 5 moves against everything, but its edge (5, 5) votes twice;
    // vertex 7 moves otherwise and has no other edge. Vertex 2 is matched
    // but no edge joins it to another matched vertex.
    std::vector<Point3f> current(8), previous(8);
    for (int i = 0; i < 8; ++i) current[i] = previous[i] = Point3f{10.0f * i, 5, 0};
    current[5].x += 100;
    std::vector<int32_t> matches{0, 1, 2, 3, 4, 5, 6, 7};
    // Edge (5, 5) compares a motion with itself, a difference of 0. Edge (5, 7) differs by 100 and
    // helps neither end. Vertices 3 and 6 are in no edge, so they lose their matches too, leaving
    // 0, 1 and 5.
    const std::vector<VertexEdge> edges{{5, 5}, {5, 7}, {0, 1}, {2, 4}};
    matches[4] = -1;
    EXPECT_EQ(keepMatchesAlongEdges(current, previous, edges, matches), 3);
    EXPECT_EQ(matches, (std::vector<int32_t>{0, 1, -1, -1, -1, 5, -1, -1}));
}

TEST(EdgeVote, NoVerticesNoEdgesKeepsNothing) {
    std::vector<int32_t> none;
    EXPECT_EQ(keepMatchesAlongEdges({}, {}, {}, none), 0);
}
