/*
 * Folds the scores read back from the GPU into one best candidate per pixel, texture by texture,
 * then turns that candidate's index into a depth in the same matrix.
 */
#include "depth_maps.h"

void takeCandidateSums(const float* readBack, int t, const DepthCandidates& candidates,
                       DepthMaps& maps) {
    const int count = maps.S.getSize();
    for (int c = 0; c < 4; ++c) {
        const int j = 4 * t + c;
        if (j == candidates.N - 1) {
            for (int i = 0; i < count; ++i) maps.D.data[i] = readBack[4 * i + c];
            continue;
        }
        const float candidate = static_cast<float>(j);
        for (int i = 0; i < count; ++i) {
            const float sum = readBack[4 * i + c];
            if (sum > maps.S.data[i]) {
                maps.J.data[i] = candidate;
                maps.S.data[i] = sum;
            }
        }
    }
}

void depthFromCandidates(const DepthCandidates& candidates, float sMin, DepthMaps& maps) {
    const int count = maps.S.getSize();
    const double delta = candidates.delta;
    for (int i = 0; i < count; ++i) {
        if (sMin <= maps.S.data[i]) {
            // J changes meaning here from index to depth, so this runs once, after the last
            // texture is taken. With delta = 0.01, X = 4 and J = 1, a surface distance of 5
            // becomes 5.03.
            maps.J.data[i] =
                static_cast<float>(delta * (candidates.X - maps.J.data[i]) + maps.D.data[i]);
        } else {
            maps.J.data[i] = 0.0f;
            maps.D.data[i] = 0.0f;
        }
    }
}
