#pragma once

#include "Matrix.h"
#include "depth_candidates.h"

// The per-pixel maps of the depth projection pass, H rows x W columns, row 0
// the bottom framebuffer row (the image points of the middle camera): best
// score S, best candidate J (then the depth) and surface distance D.
struct DepthMaps {
    DepthMaps(int W, int H) : S(H, W), J(H, W), D(H, W) {}
    Matrix<float> S;
    Matrix<float> J;
    Matrix<float> D;
};

// Takes the read-back of target texture t (H rows of W RGBA pixels): for
// channel c, candidate j = 4 t + c; below N - 1 a sum strictly above S
// makes j the best (ties keep the lower candidate, a pixel whose sums are
// all 0 or below keeps J = 0, S = 0); j = N - 1 is the surface distance D.
void takeCandidateSums(const float* readBack, int t, const DepthCandidates& candidates,
                       DepthMaps& maps);

// The depth of each pixel whose best score reaches sMin: (float) (Delta (X -
// J) + D), the surface distance plus the best candidate's offset, in J;
// other pixels get J = 0 and D = 0.
void depthFromCandidates(const DepthCandidates& candidates, float sMin, DepthMaps& maps);
