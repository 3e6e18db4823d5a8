#pragma once

#include <cstdint>
#include <vector>

#include "vectors.h"

// For each of the first `count` points, the indices j != i (among the same
// points) whose Euclidean distance from it, in double precision, is below
// `radius`, in ascending order: the lists the all-pairs scan (i < j, append j
// to i and i to j) makes, found through a grid of cubes of side `radius`. A
// radius that is not above 0 finds nothing; points with a non-finite
// coordinate have no neighbours. Falls back to the all-pairs scan when the
// grid's cell numbers would not fit. Pure; any thread.
std::vector<std::vector<int32_t>> radiusNeighbours(const std::vector<Point3d>& points, int count,
                                                   double radius);
