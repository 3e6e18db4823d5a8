#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CornerWorker;

// The neighbour graph of a worker's corners, after CornerWorker::detect:
// which corners are kept and which pairs of them are linked. Runs on the
// worker's thread; prints its diagnostics (" cntErrors", " ftrhesh",
// " RAND_MAX", " refs.size()") on standard output as it goes.
//
// Selection: the corners whose score (float 4) satisfies threshold <= score
// < 1000, in the order of `corners`; the threshold starts at 0.
// Bucket 1: no graph. Bucket 0: Delaunay triangulation of the selected
// positions; while more than 0.5 % of the corners lie in no triangle, the
// threshold rises to the score at the lower eighth of the selection (at
// least to the next score above the lowest, so every raise drops a corner)
// and the graph is built again, for at most `maxRounds` raises; at the cap
// the last triangulation is kept (`capped`), and so it is when all selected
// scores are equal and no raise can drop a corner (`equalScores`). A corner within 1e-3 px of an
// earlier one is triangulated once (it is counted as covered and has no edge). Any other bucket:
// the grid neighbour pairs (neighbour_pairs.h), no check. A selection of fewer than 8 corners that
// needs a raise (none at all included) fails: `tooSmall`.
struct CornerGraph {
    enum class Outcome { built, capped, equalScores, tooSmall };

    Outcome outcome = Outcome::built;
    // Indices into the worker's corners, ascending: the rows of the record.
    std::vector<int32_t> refs;
    // The final threshold and the number of raises that led to it.
    float threshold = 0.0f;
    int raises = 0;
};

constexpr int kMaxThresholdRaises = 64;

// Fills the worker's `triangles` and `pairs` (indices into refs: bucket 0 the
// three sides of every triangle, (i0, i1), (i1, i2), (i2, i0); other buckets
// the sorted unique pairs) and returns the selection. `beforeRaise`, when
// set, runs before the diagnostics of each raise.
CornerGraph buildCornerGraph(CornerWorker& worker, int bucket, int maxRounds = kMaxThresholdRaises,
                             const std::function<void()>& beforeRaise = {});
