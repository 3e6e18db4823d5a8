#pragma once

#include <cstdint>
#include <vector>

#include "CornerFeature.h"
#include "FeatureGrid.h"
#include "vectors.h"

// The fine matching's partner search. For every query k whose search
// position searchAt[k] lies strictly inside the width x height frame: the
// candidate c gathered around searchAt[k] in `grid` (the grid over the
// candidates' positions) whose descriptor distance to the query is below
// descriptorLimit and whose cost
//   (|queryAt[k] - candidateAt[c]| + 10) x descriptorDistance
// is the least strictly below bound, the distance the float sum of squares
// rooted in double; the candidate met first among equal costs. -1 for the
// other queries. queryAt and candidateAt are positions in one frame. The
// candidates are scored eight at a time where the processor has AVX2 (or
// one at a time with `widest` false; the same result).
std::vector<int32_t> cheapestFinePartners(const std::vector<CornerFeature>& queries,
                                          const std::vector<Point2f>& queryAt,
                                          const std::vector<Point2f>& searchAt,
                                          const std::vector<CornerFeature>& candidates,
                                          const std::vector<Point2f>& candidateAt,
                                          const FeatureGrid& grid, int width, int height,
                                          float bound, float descriptorLimit, bool widest = true);
