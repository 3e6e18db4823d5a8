/*
 * Checks which corners buildCornerGraph selects, how it links them into pairs, and how its loop of
 * rising score thresholds ends. The tests fill a CornerWorker with made-up corners and run the
 * function on it. The outcome, the selected refs and the raises come back in the CornerGraph,
 * while pairs and triangles are left in the worker. Pair members are positions in refs, not corner
 * numbers. A jittered cloud can be triangulated at once, whereas corners with a NaN position stay
 * uncovered and drive the raises. Those print to stdout, so tests that reach them capture it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "corner_graph.h"
#include "corner_worker.h"

namespace {

// Sets the position in v[0] and v[1] and the score in v[4]; the other entries keep what
// CornerRecord's default construction gives them.
CornerRecord record(float x, float y, float score) {
    CornerRecord r;
    r.v[0] = x;
    r.v[1] = y;
    r.v[4] = score;
    return r;
}

// A worker holding a cloud of n corners on a jittered grid, scores 1 .. n.
CornerWorker cloud_worker(int n) {
    // Ten corners to a row, 17 apart across and 15 down, plus an offset of 0 to 4 in x and 0 to 3
    // in y that breaks up the straight lines. Corner 23 lands at x = 10 + 51 + 1 = 62 and y = 10 +
    // 30 + 1 = 41.
    CornerWorker w(200, 200, false);
    for (int i = 0; i < n; ++i) {
        const float x = 10.0f + (i % 10) * 17.0f + (i * 7 % 5);
        const float y = 10.0f + (i / 10) * 15.0f + (i * 3 % 4);
        w.corners.push_back(record(x, y, static_cast<float>(1 + i)));
    }
    return w;
}

// Corners without a finite position: no triangle covers any of them.
CornerWorker uncovered_worker(const std::vector<float>& scores) {
    CornerWorker w(200, 200, false);
    for (size_t i = 0; i < scores.size(); ++i)
        w.corners.push_back(record(std::nanf(""), 50.0f, scores[i]));
    return w;
}

int count_lines(const std::string& text, const std::string& tag) {
    int n = 0;
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(CornerGraph, SelectionAndBuckets) {
    CornerWorker w = cloud_worker(60);
    // These two of the 60 corners are to be left out, which gives the 58 refs expected below.
    w.corners[3].v[4] = 1000.0f;
    w.corners[5].v[4] = std::nanf("");
    struct Case {
        const char* name;
        int bucket;
    } cases[] = {{"no graph", 1}, {"Delaunay", 0}, {"grid pairs", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CornerGraph g = buildCornerGraph(w, c.bucket);
        EXPECT_EQ(g.outcome, CornerGraph::Outcome::built);
        ASSERT_EQ(g.refs.size(), 58u) << "a score of 1000 or NaN is never selected";
        EXPECT_TRUE(std::is_sorted(g.refs.begin(), g.refs.end()));
        EXPECT_EQ(std::count(g.refs.begin(), g.refs.end(), 3), 0);
        if (c.bucket == 1) {
            EXPECT_TRUE(w.pairs.empty());
            continue;
        }
        ASSERT_FALSE(w.pairs.empty());
        std::set<int> linked;
        for (const IndexPair& p : w.pairs) {
            ASSERT_GE(p.first, 0);
            ASSERT_LT(p.second, 58);
            ASSERT_LT(p.first, 58);
            linked.insert(p.first);
            linked.insert(p.second);
        }
        if (c.bucket == 0) {
            // Each triangle adds its three sides in turn, from i0 to i1, i1 to i2 and i2 back to
            // i0. A side shared by two triangles is therefore listed twice.
            EXPECT_EQ(w.pairs.size(), 3 * w.triangles.size());
            EXPECT_EQ(linked.size(), 58u) << "every corner of the cloud lies in a triangle";
            EXPECT_EQ(w.pairs[0].first, w.triangles[0].i0);
            EXPECT_EQ(w.pairs[1].first, w.triangles[0].i1);
            EXPECT_EQ(w.pairs[2].second, w.triangles[0].i0);
        } else {
            // Unlike the triangle sides, grid pairs are sorted and unique with the smaller index
            // first, so a link appears once.
            EXPECT_TRUE(std::is_sorted(w.pairs.begin(), w.pairs.end()));
            EXPECT_EQ(std::adjacent_find(w.pairs.begin(), w.pairs.end()), w.pairs.end());
            for (const IndexPair& p : w.pairs) EXPECT_LT(p.first, p.second);
        }
    }
}

TEST(CornerGraph, CoincidentCornersAreTriangulatedOnce) {
    CornerWorker w = cloud_worker(40);
    for (int i = 0; i < 6; ++i) {
        // The reference is read to build the new record before push_back can move the corners, and
        // must not be used after it. It is taken again in each round for that reason.
        const CornerRecord& r = w.corners[i * 5];
        w.corners.push_back(record(r.x() + 0.0004f, r.y() - 0.0003f, 100.0f + i));
    }
    std::string output;
    testing::internal::CaptureStdout();
    const CornerGraph g = buildCornerGraph(w, 0);
    output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.outcome, CornerGraph::Outcome::built);
    EXPECT_EQ(g.raises, 0);
    EXPECT_EQ(g.refs.size(), 46u);
    EXPECT_EQ(output, "") << "the copies count as covered";
    for (const IndexPair& p : w.pairs) {
        // With all 46 corners selected and refs in ascending order, the copies hold positions 40
        // to 45. Pairs that stay below 40 show that the triangulation used the first corner of
        // each coincident couple.
        EXPECT_LT(p.first, 40);
        EXPECT_LT(p.second, 40);
    }
}

TEST(CornerGraph, ThresholdLoopEnds) {
    struct Case {
        const char* name;
        std::vector<float> scores;
        int maxRounds;
        CornerGraph::Outcome outcome;
        // A negative number means the count is not checked against the table; it must still agree
        // with the hook calls and the printed lines.
        int raises;
        float threshold;
    };
    std::vector<float> rising(40);
    for (size_t i = 0; i < rising.size(); ++i) rising[i] = static_cast<float>(i + 1);
    // Four scores of 1 and twelve of 2: s[16 / 8] is 1, the same as the lowest, so raising to it
    // would drop nothing. The threshold has to go on to 2.
    std::vector<float> lowEighthEqual(16, 2.0f);
    std::fill(lowEighthEqual.begin(), lowEighthEqual.begin() + 4, 1.0f);
    const Case cases[] = {
        // 40 -> 35 (s[5] = 6) -> 31 (s[4] = 10) -> ... until fewer than 8 are left.
        {"every raise drops the lower eighth until too small", rising, 64,
         CornerGraph::Outcome::tooSmall, -1, 0},
        {"all scores equal, nothing triangulated: too small", std::vector<float>(30, 7.0f), 64,
         CornerGraph::Outcome::tooSmall, 0, 0},
        {"s[n/8] equal to the lowest: the next higher score", lowEighthEqual, 1,
         CornerGraph::Outcome::capped, 1, 2.0f},
        {"at the cap the last triangulation is kept", rising, 2, CornerGraph::Outcome::capped, 2,
         10.0f},
        {"seven corners are too few", std::vector<float>(7, 3.0f), 64,
         CornerGraph::Outcome::tooSmall, 0, 0},
        {"no corner at all is too few", {}, 64, CornerGraph::Outcome::tooSmall, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CornerWorker w = uncovered_worker(c.scores);
        int hooks = 0;
        testing::internal::CaptureStdout();
        // The hook has to run once per raise, which is compared with g.raises and with the three
        // kinds of printed line.
        const CornerGraph g = buildCornerGraph(w, 0, c.maxRounds, [&hooks] { ++hooks; });
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g.outcome, c.outcome);
        if (c.raises >= 0) {
            EXPECT_EQ(g.raises, c.raises);
        }
        EXPECT_EQ(hooks, g.raises);
        EXPECT_EQ(count_lines(output, " ftrhesh\n"), g.raises);
        EXPECT_EQ(count_lines(output, " RAND_MAX\n"), g.raises);
        EXPECT_EQ(count_lines(output, " refs.size()\n"), g.raises);
        if (c.outcome == CornerGraph::Outcome::capped) {
            EXPECT_EQ(g.threshold, c.threshold);
            EXPECT_TRUE(w.pairs.empty());
            EXPECT_FALSE(g.refs.empty());
        }
        if (c.outcome == CornerGraph::Outcome::tooSmall) {
            EXPECT_TRUE(g.refs.empty());
        }
    }
}

TEST(CornerGraph, EqualScoresKeepTheTriangulationThereIs) {
    // A cloud with two corners that cannot be placed: 2 of 42 uncovered,
    // every score alike, so no raise can drop one.
    CornerWorker w = cloud_worker(40);
    for (CornerRecord& r : w.corners) r.v[4] = 255.0f;
    w.corners.push_back(record(std::nanf(""), 1.0f, 255.0f));
    w.corners.push_back(record(std::nanf(""), 2.0f, 255.0f));
    testing::internal::CaptureStdout();
    const CornerGraph g = buildCornerGraph(w, 0);
    testing::internal::GetCapturedStdout();
    // The outcome differs from the table's 30 equal scores, which end as tooSmall: there nothing
    // was triangulated, while here 40 corners were. All 42 refs are kept, including the two that
    // could not be placed.
    EXPECT_EQ(g.outcome, CornerGraph::Outcome::equalScores);
    EXPECT_EQ(g.raises, 0);
    EXPECT_EQ(g.refs.size(), 42u);
    EXPECT_EQ(w.pairs.size(), 3 * w.triangles.size());
    EXPECT_FALSE(w.pairs.empty());
}

TEST(CornerGraph, RaiseDiagnosticsComeInOrder) {
    std::vector<float> scores(12);
    for (size_t i = 0; i < scores.size(); ++i) scores[i] = static_cast<float>(i + 1);
    CornerWorker w = uncovered_worker(scores);
    testing::internal::CaptureStdout();
    // The hook writes to the same captured stream, so its place between the error count and the
    // new threshold can be checked.
    buildCornerGraph(w, 0, 64, [] { std::fputs("ftr\n", stdout); });
    const std::string output = testing::internal::GetCapturedStdout();
    // 12 uncovered, raise to s[1] = 2; 11 uncovered, raise to 3; 10, 9, 8 ...; 7 left: too small.
    const std::string first = std::string(13, ' ') + "12 cntErrors\nftr\n" + std::string(14, ' ') +
                              "2 ftrhesh\n" + std::string(10, ' ') + "32767 RAND_MAX\n" +
                              std::string(13, ' ') + "11 refs.size()\n";
    // Only the first round is compared, character by character. The numbers are right-aligned to
    // 15 columns, as in 13 spaces before 12 and 14 before 2.
    EXPECT_EQ(output.substr(0, first.size()), first);
}
