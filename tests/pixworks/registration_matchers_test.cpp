/*
 * Checks how a registration frame is built from vertices and index pairs, and how a matcher pairs
 * the vertices of two such frames. Small synthetic frames are matched by position under a
 * transform or by descriptor, and the result holds one entry per vertex of the first frame: the
 * index of its partner in the second, or -1. The single-direction calls expose ties, bounds and
 * filters on their own, while matchFrames also demands agreement in both directions and returns
 * the number of pairs. Expected values sit just inside or just outside each bound, so a changed
 * constant or comparison shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "RegFrame.h"
#include "VertexMatcher.h"
#include "transform_compose.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Sets only the first two descriptor components; the others keep what a default RegVertex holds.
// Two vertices built here therefore differ in descriptor only by these two arguments.
RegVertex vertex(float x, float y, float descriptor0 = 0.0f, float descriptor1 = 0.0f) {
    RegVertex v;
    v.x = x;
    v.y = y;
    v.attr[0] = descriptor0;
    v.attr[1] = descriptor1;
    return v;
}

// A frame of the given vertices; every deviation is `deviation` (weight
// 1 / deviation^2 when both frames share it).
RegFrame frame_of(std::vector<RegVertex> vertices, float deviation = 1.0f, std::vector<int32_t> pairs = {}) {
    RegFrame frame = buildRegFrame(std::move(vertices), pairs.data(), static_cast<int>(pairs.size() / 2));
    // Overwrites the deviations computed from the vertices. With one or two vertices those would
    // often be zero and give the descriptor distance a huge weight; a fixed 1 makes the weighted
    // distance a plain sum of squared differences.
    for (float& d : frame.attrDev) d = deviation;
    return frame;
}

// The defaults select matching by transform with the coherence filter. A bucket of 0 selects the
// edge filter instead, and a video of 0 makes matchFrames work by descriptor, without needing a
// transform.
VertexMatcher matcher(int bucket = 1, int video = 1, int width = kWidth, int height = kHeight) {
    return VertexMatcher(MatchSettings{width, height, video, bucket});
}

// A scattered frame: vertices on a jittered lattice, each with its own
// descriptor, and edges between lattice neighbours along rows.
RegFrame scattered(int columns, int rows, std::vector<int32_t>* edgesOf = nullptr) {
    std::vector<RegVertex> vertices;
    std::vector<int32_t> pairs;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int i = r * columns + c;
            // The offsets i % 7 and i % 5 break the regular spacing but stay small: neighbours in
            // a row remain at least 24 px apart and rows at least 21 px. Both exceed the search
            // radius of about 4.7 px at this frame width, so an unmoved vertex can only meet
            // itself.
            RegVertex v = vertex(20.0f + 30.0f * c + static_cast<float>(i % 7), 15.0f + 25.0f * r + static_cast<float>(i % 5));
            // The values depend on i modulo 11, so vertices eleven apart share a descriptor.
            // Position, not descriptor, is what tells those apart in the transform tests.
            for (int k = 0; k < 12; ++k) v.attr[k] = 0.1f * static_cast<float>((i * 7 + k * 3) % 11);
            vertices.push_back(v);
            if (c > 0) {
                pairs.push_back(i - 1);
                pairs.push_back(i);
            }
        }
    }
    if (edgesOf != nullptr) *edgesOf = pairs;
    return buildRegFrame(std::move(vertices), pairs.data(), static_cast<int>(pairs.size() / 2));
}

std::vector<int32_t> identity_matches(size_t n) {
    std::vector<int32_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(i);
    return out;
}

}  // namespace

TEST(RegFrame, EdgesAreDistinctOrderedPairsOfValidIndices) {
    std::vector<RegVertex> vertices(7);
    // With seven vertices the valid indices are 0 to 6. Read in twos: (2,5) is kept, (5,2) repeats
    // it, (3,3) joins a vertex to itself, (-1,4) and (4,7) leave the range, and (1,0) is stored as
    // (0,1). Ids number the kept edges in order of first appearance, so skipped pairs leave no
    // gaps.
    const std::vector<int32_t> pairs{2, 5, 5, 2, 3, 3, -1, 4, 4, 7, 1, 0};
    RegFrame frame = buildRegFrame(vertices, pairs.data(), 6);
    ASSERT_EQ(frame.edges.size(), 2u);
    EXPECT_EQ(frame.edges[0].a, 2);
    EXPECT_EQ(frame.edges[0].b, 5);
    EXPECT_EQ(frame.edges[0].id, 0);
    EXPECT_EQ(frame.edges[1].a, 0);
    EXPECT_EQ(frame.edges[1].b, 1);
    EXPECT_EQ(frame.edges[1].id, 1);
    EXPECT_EQ(frame.edgesSet.size(), 2u);
}

TEST(RegFrame, StatisticsPerComponentAndNaNWithoutVertices) {
    // Component 0 holds 1 and 3: the mean is 2 and the deviation sqrt((1 + 1) / 2) = 1, which
    // divides by the count and not by the count less one. Component 1 is constant, so its
    // deviation is 0.
    RegFrame frame = buildRegFrame({vertex(0, 0, 1.0f, 2.0f), vertex(0, 0, 3.0f, 2.0f)}, nullptr, 0);
    EXPECT_FLOAT_EQ(frame.attrMean[0], 2.0f);
    EXPECT_FLOAT_EQ(frame.attrDev[0], 1.0f);
    EXPECT_FLOAT_EQ(frame.attrMean[1], 2.0f);
    EXPECT_FLOAT_EQ(frame.attrDev[1], 0.0f);
    RegFrame empty = buildRegFrame({}, nullptr, 0);
    for (int k = 0; k < 12; ++k) {
        EXPECT_TRUE(std::isnan(empty.attrMean[k]));
        EXPECT_TRUE(std::isnan(empty.attrDev[k]));
    }
}

TEST(VertexMatcher, IdenticalFramesMatchThemselvesUnderBothFilters) {
    std::vector<int32_t> pairs;
    RegFrame frame = scattered(8, 6, &pairs);
    // One more vertex on no edge, far from the others.
    std::vector<RegVertex> vertices = frame.vertices;
    vertices.push_back(vertex(600, 450, 0.5f, 0.5f));
    // The new vertex goes at the end, so the old pairs still name the right vertices. The frame is
    // rebuilt because its statistics must cover the added vertex too.
    frame = buildRegFrame(vertices, pairs.data(), static_cast<int>(pairs.size() / 2));
    const Matrix<float> identity = identityMatrixF(3);
    {
        SCOPED_TRACE("coherence filter");
        VertexMatcher m = matcher(1);
        std::vector<int32_t> out;
        EXPECT_EQ(m.matchFrames(frame, frame, out, identity), static_cast<int>(vertices.size()));
        EXPECT_EQ(out, identity_matches(vertices.size()));
    }
    {
        SCOPED_TRACE("edge filter");
        VertexMatcher m = matcher(0);
        std::vector<int32_t> out;
        EXPECT_EQ(m.matchFrames(frame, frame, out, identity), static_cast<int>(vertices.size()) - 1);
        std::vector<int32_t> expected = identity_matches(vertices.size());
        // The lone vertex finds itself by position, but no edge supports that pair, so the edge
        // filter drops it: 48 of the 49 vertices remain.
        expected.back() = -1;
        EXPECT_EQ(out, expected);
    }
}

TEST(VertexMatcher, TransformMapsTheQueriesIntoTheSearchedFrame) {
    RegFrame a = scattered(6, 5);
    RegFrame b = a;
    for (RegVertex& v : b.vertices) v.x += 7.0f;  // beyond the search radius unmapped
    Matrix<float> T = identityMatrixF(3);
    // Row 0, column 2 is the x translation, which carries each vertex of a onto its copy in b.
    // Under the identity in the last call the 7 px gap exceeds the radius and no other vertex is
    // close enough, hence 0 pairs.
    T.at(0, 2) = 7.0f;
    VertexMatcher m = matcher(1);
    std::vector<int32_t> out;
    EXPECT_EQ(m.matchFrames(a, b, out, T), static_cast<int>(a.vertices.size()));
    EXPECT_EQ(out, identity_matches(a.vertices.size()));
    EXPECT_EQ(m.matchFrames(a, b, out, identityMatrixF(3)), 0);
}

TEST(VertexMatcher, ScoreTiesAndConflictsForOneVertex) {
    const Matrix<float> identity = identityMatrixF(3);
    std::vector<int32_t> out;
    RegFrame s = frame_of({vertex(100, 100)});
    // Equal scores: the later query; a lower score: the earlier one.
    VertexMatcher coherent = matcher(1);
    // Both queries lie 1 px from the only vertex and share a descriptor, so their scores tie and
    // index 1 replaces index 0. In the next call query 0 is only 0.5 px away, scores lower and
    // keeps the vertex.
    coherent.matchByTransform(s, frame_of({vertex(101, 100, 0.5f), vertex(99, 100, 0.5f)}), out, identity);
    EXPECT_EQ(out, (std::vector<int32_t>{1}));
    coherent.matchByTransform(s, frame_of({vertex(100.5f, 100, 0.5f), vertex(99, 100, 0.5f)}), out, identity);
    EXPECT_EQ(out, (std::vector<int32_t>{0}));
    {
        SCOPED_TRACE("equal candidates: the first visited stays");
        // Here one query chooses between two vertices, each 0.5 px away. The tie goes the other
        // way than between queries: a later candidate must be strictly better, so vertex 0 stays
        // and vertex 1 is left at -1.
        RegFrame two = frame_of({vertex(100, 99.5f), vertex(100, 100.5f)});
        coherent.matchByTransform(two, frame_of({vertex(100, 100)}), out, identity);
        EXPECT_EQ(out, (std::vector<int32_t>{0, -1}));
    }
    {
        SCOPED_TRACE("descriptor matching keeps the later query whatever the scores");
        RegFrame pair = frame_of({vertex(100, 100, 1.0f), vertex(110, 100, 2.0f)}, 1.0f, {0, 1});
        // Query 0 equals vertex 0 exactly and query 2 is slightly off at 1.02, yet query 2 ends up
        // in the result because it is written last.
        RegFrame queries = frame_of({vertex(100, 100, 1.0f), vertex(110, 100, 2.0f), vertex(101, 100, 1.02f)});
        VertexMatcher byDescriptor = matcher(1, 0);
        byDescriptor.matchByDescriptor(pair, queries, out);
        EXPECT_EQ(out, (std::vector<int32_t>{2, 1}));
    }
}

TEST(VertexMatcher, SearchRadiusAndDescriptorBoundsAreStrict) {
    const Matrix<float> identity = identityMatrixF(3);
    VertexMatcher m = matcher(1);
    std::vector<int32_t> out;
    const float D = static_cast<float>(kWidth) * static_cast<float>(kWidth);
    // For a width of 640 this is sqrt(409600 * 5.4253476e-05), about 4.714 px. The radius cases
    // step 0.01 px to either side of it.
    const float radius = std::sqrt(D * 5.4253476e-05f);
    RegFrame s = frame_of({vertex(100, 100)});
    struct Case {
        const char* name;
        RegVertex query;
        float deviation;
        int32_t expected;
    };
    // The descriptor distance is the weighted sum of squared differences and must stay below 5.
    // With weight 1, 2 and 0.99 give 4.9801 and pass, while 2 and 1 give exactly 5 and fail. With
    // weight 999999.9, 0.0021 gives about 4.41 and 0.0023 about 5.29. A deviation that is not a
    // number takes the same large weight instead of spreading into the distance.
    const Case cases[] = {
        {"inside the radius", vertex(100 + radius - 0.01f, 100), 1.0f, 0},
        {"beyond the radius", vertex(100 + radius + 0.01f, 100), 1.0f, -1},
        {"descriptor distance just below 5", vertex(100, 100, 2.0f, 0.99f), 1.0f, 0},
        {"descriptor distance 5", vertex(100, 100, 2.0f, 1.0f), 1.0f, -1},
        {"no deviation: weight 999999.9, 0.0021 passes", vertex(100, 100, 0.0021f), 0.0f, 0},
        {"no deviation: weight 999999.9, 0.0023 blocks", vertex(100, 100, 0.0023f), 0.0f, -1},
        {"deviation not a number: weight 999999.9", vertex(100, 100, 0.0023f), std::nanf(""), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegFrame source = frame_of({vertex(100, 100)}, c.deviation);
        m.matchByTransform(source, frame_of({c.query}, c.deviation), out, identity);
        EXPECT_EQ(out, (std::vector<int32_t>{c.expected}));
    }
}

TEST(VertexMatcher, CoherenceFilterDropsOutliersOfDenseCellsInThreePasses) {
    const Matrix<float> identity = identityMatrixF(3);
    VertexMatcher m = matcher(1);
    struct Case {
        const char* name;
        int lattice;  // vertices per side of the cell's lattice
        float shift;  // displacement of the centre vertex
        bool kept;
    };
    // 9 pairs, one displaced: its distance to the cell mean is 8/9 of the
    // shift; thresholds 3.33, 2.36, 1.92 px in passes 1, 2, 3.
    const Case cases[] = {
        {"removed in pass 1", 3, 4.0f, false}, {"removed in pass 2", 3, 3.0f, false},
        {"removed in pass 3", 3, 2.4f, false}, {"kept", 3, 2.0f, true},
        {"a cell of 7 pairs keeps everything", 0, 3.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RegVertex> source;
        if (c.lattice == 3) {
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col) source.push_back(vertex(10.0f + 15 * col, 10.0f + 15 * r));
        } else {
            for (int i = 0; i < 7; ++i) source.push_back(vertex(10.0f + 15 * (i % 3), 10.0f + 15 * (i / 3)));
        }
        std::vector<RegVertex> queries = source;
        // Index 4 is the vertex at (25, 25) in both layouts. Every shift is below the search
        // radius of about 4.7 px, so the pair is found first and any loss comes from the filter.
        queries[4].x += c.shift;
        std::vector<int32_t> out;
        m.matchByTransform(frame_of(source), frame_of(queries), out, identity);
        std::vector<int32_t> expected = identity_matches(source.size());
        if (!c.kept) expected[4] = -1;
        EXPECT_EQ(out, expected);
    }
}

TEST(VertexMatcher, QueriesOffTheGridOrNotFiniteFindNothing) {
    VertexMatcher m = matcher(1);
    std::vector<int32_t> out;
    RegFrame s = frame_of({vertex(0, 0), vertex(639, 479)});
    RegFrame q = frame_of({vertex(0, 0), vertex(639, 479)});
    // The values cover a plain position outside the frame, a finite one too large for an integer
    // cell index, and two that are not finite. Converting the last three to an integer is
    // undefined in C++, so they must be rejected before a cell is computed.
    const float offsets[] = {-1000.0f, 1e30f, std::numeric_limits<float>::infinity(), std::nanf("")};
    for (float offset : offsets) {
        SCOPED_TRACE(offset);
        Matrix<float> M = identityMatrixF(3);
        M.at(0, 2) = offset;
        m.matchByTransform(s, q, out, M);
        EXPECT_EQ(out, (std::vector<int32_t>{-1, -1}));
    }
    // The same matcher then finds both corner vertices, which shows that the offsets caused the
    // empty results and that nothing from those calls lingers.
    m.matchByTransform(s, q, out, identityMatrixF(3));
    EXPECT_EQ(out, (std::vector<int32_t>{0, 1}));
}

TEST(VertexMatcher, PortraitFramesSearchBelowTheLandscapeGrid) {
    VertexMatcher m = matcher(1, 1, 240, 640);
    std::vector<int32_t> out;
    // Rows beyond 192 cells (y > 640 * 192 / 242): two vertices there, 20 px apart.
    RegFrame s = frame_of({vertex(100, 600), vertex(100, 620)});
    m.matchByTransform(s, s, out, identityMatrixF(3));
    EXPECT_EQ(out, (std::vector<int32_t>{0, 1}));
}

TEST(VertexMatcher, DescriptorKeysOfASingleDistanceAreNotFinite) {
    // Two vertices at the same distance from the reference: lo = hi, every key
    // is not a number, so everything lands in and searches buckets 0 to 2.
    RegFrame s = frame_of({vertex(100, 100, 1.0f, 0.0f), vertex(130, 100, 0.0f, 1.0f)}, 1.0f, {0, 1});
    RegFrame q = frame_of({vertex(101, 100, 1.0f, 0.0f), vertex(131, 100, 0.0f, 1.0f)}, 1.0f, {0, 1});
    VertexMatcher m = matcher(1, 0);
    std::vector<int32_t> out;
    m.matchByDescriptor(s, q, out);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 1}));
    // An empty matrix is accepted here because descriptor matching does not read the transform;
    // with video at 1 the same argument throws.
    EXPECT_EQ(m.matchFrames(s, q, out, Matrix<float>()), 2);
}

TEST(VertexMatcher, DescriptorMatchAtTheQueryPositionScoresZero) {
    // Vertex 0 sits on the query with another descriptor, vertex 1 nearby
    // with the query's own: ln(1) = 0 keeps vertex 0.
    RegFrame s = frame_of({vertex(100, 100, 1.0f, 0.0f), vertex(101, 100, 0.0f, 1.0f), vertex(120, 100, 1.0f, 1.0f)},
                          1.0f, {0, 2, 1, 2});
    RegFrame q = frame_of({vertex(100, 100, 0.0f, 1.0f), vertex(120, 100, 1.0f, 1.0f)});
    VertexMatcher m = matcher(1, 0);
    std::vector<int32_t> out;
    m.matchByDescriptor(s, q, out);
    // Vertex 1 stays unmatched although its descriptor equals the query's, since the query has
    // already settled on vertex 0.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -1);
}

TEST(VertexMatcher, MatchFramesDropsOneWayPairsAndChecksTheTransform) {
    std::vector<int32_t> pairs;
    RegFrame a = scattered(5, 4, &pairs);
    RegFrame b = buildRegFrame(a.vertices, nullptr, 0);  // the same vertices, no edges
    VertexMatcher m = matcher(0);
    std::vector<int32_t> forward;
    // In this direction the edges of a support every pair, although b has none. In the reverse
    // direction b is the searched frame, its vertices lie on no edge and the filter drops
    // everything, so matchFrames finds no pair confirmed both ways.
    m.matchByTransform(a, b, forward, identityMatrixF(3));
    EXPECT_EQ(forward, identity_matches(a.vertices.size()));
    // The stale entry shows that the result is resized and refilled with -1 even when nothing
    // matches.
    std::vector<int32_t> out{42};
    EXPECT_EQ(m.matchFrames(a, b, out, identityMatrixF(3)), 0);
    EXPECT_EQ(out, std::vector<int32_t>(a.vertices.size(), -1));

    std::vector<int32_t> untouched{42};
    // An empty or a 4 x 4 transform is refused before the result is touched, so the caller's
    // vector keeps its old content.
    EXPECT_ANY_THROW(m.matchFrames(a, b, untouched, Matrix<float>()));
    EXPECT_ANY_THROW(m.matchFrames(a, b, untouched, identityMatrixF(4)));
    EXPECT_EQ(untouched, (std::vector<int32_t>{42}));
    std::vector<int32_t> none;
    EXPECT_EQ(m.matchFrames(buildRegFrame({}, nullptr, 0), a, none, identityMatrixF(3)), 0);
    EXPECT_TRUE(none.empty());
}
