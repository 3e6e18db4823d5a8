#pragma once

#include <vector>

#include "Matrix.h"

// Where a sampled camera sits in the camera groups of a result record
// (pointCloudResult::matrices, one group per stored slice).
struct SampledCamera {
    int group = 0;
    int position = 0;
};

// The cameras that the meshing pass uses from G groups, in group order: a
// group of n matrices with 1 <= n <= limit gives all of them; a larger one
// gives, for j = j0 .. j1, the camera at trunc(j n / 16), with j0 = 0 for
// the first group and 6 for the others and j1 = 15 for the last group and 10
// for the others (a single group: j = 0 .. 15). Empty groups give nothing.
// The normals take limit 15, the colouring 16.
std::vector<SampledCamera> sampleCameras(const std::vector<std::vector<Matrix<double>>>& groups,
                                         int limit);
