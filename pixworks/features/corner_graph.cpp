/*
 * Selects corners by score and links them into a graph, either by triangulation or by grid
 * neighbours. For a triangulation, near-duplicate positions are merged, the distinct points are
 * triangulated and those left without a triangle are counted. Too many of them raise the score
 * threshold, and selection and triangulation start over. Each raise removes at least one corner,
 * so the loop ends by success, by the round limit or by running out of corners to drop. Triangles
 * and pairs hold positions within the current selection, so they are valid only together with the
 * refs of the same round.
 */
#include "corner_graph.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <unordered_map>

#include "ConsoleLine.h"
#include "corner_worker.h"
#include "lower_hull.h"
#include "vectors.h"

namespace {

constexpr float kScoreCeiling = 1000.0f;
constexpr float kSamePoint = 1e-3f;

// The threshold is inclusive, so a corner whose score becomes the new threshold survives the
// raise. A NaN score fails the test, which keeps the later sort of scores well ordered.
void select(const CornerWorker& worker, float threshold, std::vector<int32_t>& refs) {
    refs.clear();
    for (size_t i = 0; i < worker.corners.size(); ++i) {
        const float s = worker.corners[i].score();
        if (threshold <= s && s < kScoreCeiling) refs.push_back(static_cast<int32_t>(i));
    }
}

// For each point, the index of the first earlier point within kSamePoint of
// it, or its own index.
std::vector<int32_t> firstOccurrences(const std::vector<Point3f>& points) {
    // Cells have side kSamePoint, so a point within that distance lies in the 3 x 3 cells around
    // p. Cells hold only points that matched nothing earlier: for x = 0, 0.0008 and 0.0016 on one
    // row, the second maps to the first, but the third stays distinct because the second was not
    // stored.
    std::vector<int32_t> first(points.size());
    std::unordered_map<int64_t, std::vector<int32_t>> cells;
    // Two cells sharing a key would only add candidates, as the real distance is tested
    // afterwards.
    auto key = [](int64_t i, int64_t j) { return i * 0x100000000ll + j; };
    for (size_t k = 0; k < points.size(); ++k) {
        const Point3f& p = points[k];
        first[k] = static_cast<int32_t>(k);
        // Converting a non-finite value to an integer is undefined, so such a point keeps its own
        // index and is not offered as a match to others.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        const int64_t ci = static_cast<int64_t>(std::floor(p.x / kSamePoint));
        const int64_t cj = static_cast<int64_t>(std::floor(p.y / kSamePoint));
        for (int64_t i = ci - 1; i <= ci + 1 && first[k] == static_cast<int32_t>(k); ++i) {
            for (int64_t j = cj - 1; j <= cj + 1; ++j) {
                auto found = cells.find(key(i, j));
                if (found == cells.end()) continue;
                for (int32_t e : found->second) {
                    const float dx = points[e].x - p.x, dy = points[e].y - p.y;
                    if (dx * dx + dy * dy <= kSamePoint * kSamePoint) {
                        first[k] = e;
                        break;
                    }
                }
                if (first[k] != static_cast<int32_t>(k)) break;
            }
        }
        if (first[k] == static_cast<int32_t>(k)) cells[key(ci, cj)].push_back(first[k]);
    }
    return first;
}

// Delaunay triangles of the distinct points, in indices of `points`; returns
// the number of distinct points that lie in no triangle (all of them when
// the triangulation fails).
int triangulate(const std::vector<Point3f>& points, std::vector<TriangleIndex>& triangles) {
    const std::vector<int32_t> first = firstOccurrences(points);
    // Lifted in double precision: sub-pixel corners a few thousandths of a
    // pixel apart still get their own triangles.
    std::vector<Point3d> distinct;
    // Maps a position in `distinct` back to its position in `points`.
    std::vector<int32_t> original;
    for (size_t k = 0; k < points.size(); ++k) {
        if (first[k] != static_cast<int32_t>(k)) continue;
        const double x = points[k].x, y = points[k].y;
        // Lifting onto the paraboloid z = x * x + y * y makes the lower convex hull project to the
        // Delaunay triangulation.
        distinct.push_back({x, y, x * x + y * y});
        original.push_back(static_cast<int32_t>(k));
    }
    // Points the triangulation cannot place (one line, no finite position)
    // stay uncovered, which raises the threshold.
    HullSentinel sentinel;
    delaunay2D(sentinel, distinct, triangles, false);
    std::vector<int> covered(distinct.size(), 0);
    for (TriangleIndex& t : triangles) {
        // Coverage must be marked before the next line rewrites the indices. If point 2 of four
        // repeats point 0, `original` is 0, 1, 3 and triangle (0, 1, 2) becomes (0, 1, 3).
        covered[t.i0] = covered[t.i1] = covered[t.i2] = 1;
        t = {original[t.i0], original[t.i1], original[t.i2]};
    }
    return static_cast<int>(std::count(covered.begin(), covered.end(), 0));
}

// The next threshold: the score at the lower eighth of the selection, at
// least the next score above the lowest. False when every score is equal.
bool raisedThreshold(const CornerWorker& worker, const std::vector<int32_t>& refs,
                     float& threshold) {
    std::vector<float> scores;
    scores.reserve(refs.size());
    for (int32_t i : refs) scores.push_back(worker.corners[i].score());
    std::sort(scores.begin(), scores.end());
    // Needs a non-empty selection. Sixteen different scores take the third lowest, dropping two
    // corners. For 1, 1, 1, 1, 2, 3, 4, 5 the entry equals the lowest, so the threshold moves to 2
    // and four corners go.
    float next = scores[scores.size() / 8];
    if (next <= scores.front()) {
        auto above = std::upper_bound(scores.begin(), scores.end(), scores.front());
        if (above == scores.end()) return false;
        next = *above;
    }
    threshold = next;
    return true;
}

// A side shared by two triangles is listed once for each of them.
void sidesOf(const std::vector<TriangleIndex>& triangles, std::vector<IndexPair>& pairs) {
    pairs.clear();
    pairs.reserve(triangles.size() * 3);
    for (const TriangleIndex& t : triangles) {
        pairs.emplace_back(t.i0, t.i1);
        pairs.emplace_back(t.i1, t.i2);
        pairs.emplace_back(t.i2, t.i0);
    }
}

}  // namespace

CornerGraph buildCornerGraph(CornerWorker& worker, int bucket, int maxRounds,
                             const std::function<void()>& beforeRaise) {
    CornerGraph graph;
    select(worker, graph.threshold, graph.refs);
    worker.triangles.clear();
    worker.pairs.clear();
    // Returns with the selection filled and both worker lists empty.
    if (bucket == 1) return graph;
    std::vector<Point3f> points;
    for (;;) {
        points.clear();
        for (int32_t i : graph.refs)
            points.push_back({worker.corners[i].x(), worker.corners[i].y(), 0.0f});
        worker.triangles.clear();
        worker.pairs.clear();
        const size_t n = points.size();
        if (n > 0) {
            if (bucket != 0) {
                findNeighbourPairs(points, worker.width, worker.height, worker.pairs);
                return graph;
            }
            const int uncovered = triangulate(points, worker.triangles);
            if (uncovered != 0) ConsoleLine() << std::setw(15) << uncovered << " cntErrors\n";
            // The limit is relative to the whole selection, merged duplicates included: 1000
            // corners tolerate 5 uncovered points, 100 tolerate none.
            const bool enough = static_cast<double>(uncovered) <= 0.005 * static_cast<double>(n);
            // With maxRounds 0 the first triangulation is accepted whatever its coverage.
            if (enough || graph.raises >= maxRounds) {
                sidesOf(worker.triangles, worker.pairs);
                if (!enough) graph.outcome = CornerGraph::Outcome::capped;
                return graph;
            }
        }
        // An empty selection also arrives here, and the size test stops it before raisedThreshold
        // reads the scores.
        const bool raised =
            graph.refs.size() >= 8 && raisedThreshold(worker, graph.refs, graph.threshold);
        if (!raised) {
            // Equal scores leave nothing to drop: keep a triangulation there is.
            graph.outcome = graph.refs.size() >= 8 && !worker.triangles.empty()
                                ? CornerGraph::Outcome::equalScores
                                : CornerGraph::Outcome::tooSmall;
            if (graph.outcome == CornerGraph::Outcome::equalScores) {
                sidesOf(worker.triangles, worker.pairs);
            } else {
                // Failure leaves no partial result: triangles and refs are emptied, and pairs were
                // already cleared this round.
                worker.triangles.clear();
                graph.refs.clear();
            }
            return graph;
        }
        ++graph.raises;
        // At this point the threshold is already the new one, while refs and the worker's
        // triangles still belong to the rejected round.
        if (beforeRaise) beforeRaise();
        ConsoleLine() << std::setw(15) << graph.threshold << " ftrhesh\n";
        ConsoleLine() << std::setw(15) << 32767 << " RAND_MAX\n";
        select(worker, graph.threshold, graph.refs);
        ConsoleLine() << std::setw(15) << graph.refs.size() << " refs.size()\n";
    }
}
