#pragma once

#include <vector>

#include "camRecord.h"
#include "depth_candidates.h"
#include "depth_maps.h"
#include "vectors.h"

class imageStore;

// A pixel that the smoothing accepts: row, column and its smoothed depth
// (the distance from the middle camera along its viewing ray).
struct SmoothedPixel {
    int row = 0;
    int col = 0;
    double depth = 0.0;
};

// The edge-preserving mean of the depths (maps.J after depthFromCandidates)
// for the pixels w or more inside the border, row by row from the bottom,
// left to right. A pixel whose surface distance D is above 2.0 takes the
// offsets dx^2 + dy^2 < w^2 + 0.01 with the weights ln(S + 1) 0.4 exp(-a^2
// - (dx^2 + dy^2) / (2 w^2)), a = |d0 - d| / (7 Delta) (neighbours of depth 0
// included); it is accepted when the weight sum reaches deprFact w, with the
// weighted mean as its depth. w >= 1 and deprFact > 0 (readDepthKeys).
std::vector<SmoothedPixel> smoothDepths(const DepthMaps& maps, const DepthKeys& keys, float delta);

// Each accepted pixel as a point of the slice: the middle camera's viewing
// ray through (col, row) ((x - cx) sx, (y - cy) sy, -1), normalised, turned
// by the inverse of its rotation, scaled to the depth and added to its
// centre; coloured from its picture at (col, row) (fetchColor), (255, 255,
// 255) when that cannot be read. Appends to `points` and `colours` alike.
void backProject(const std::vector<SmoothedPixel>& pixels, const camRecord& middle,
                 imageStore* images, std::vector<Point3d>& points, std::vector<Point3d>& colours);
