#pragma once

#include <vector>

#include "vectors.h"

// A candidate camera centre and its angle score (lower is better).
struct CenterCandidate {
    double score;
    double x, y, z;
};

// Sorts by ascending score; equal scores keep their list order.
void sortCandidates(std::vector<CenterCandidate>& list);

// The final stage of the camera-centre search: sorts the list, takes its best
// m = max(4, 3 * count / 10) records, and three times drops the record
// farthest from the current mean (the earliest on ties; a NaN or zero
// distance counts as 0) and takes the mean of the rest. Returns the mean of
// the m - 3 records left. Throws for fewer than 4 records.
Point3d averageBestCandidates(std::vector<CenterCandidate>& list);

// Sorts `scored` and returns the mean of its first max(3, size / 2) records
// (all of them when fewer), weighted by 1 / (score + eps) with eps twice the
// smallest score plus 2e-16. An empty list returns `fallback`.
Point3d weightedCandidateMean(std::vector<CenterCandidate>& scored, const Point3d& fallback);
