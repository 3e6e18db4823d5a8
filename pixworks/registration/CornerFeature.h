#pragma once

#include <vector>

#include "vectors.h"

// One corner feature of a frame or pyramid level: 16 floats. The position is
// the feature's pixel (column x, row y) in that image; the two reserved
// floats carry nothing; the twelve descriptor floats are compared by
// descriptorDistance.
struct CornerFeature {
    // Layout of the descriptor: the patch mean and deviation, three blank
    // entries, then the histogram of gradient directions.
    static constexpr int kMean = 0;
    static constexpr int kDeviation = 1;
    static constexpr int kBlank = 2;
    static constexpr int kOrientation = 5;
    static constexpr int kOrientationBins = 7;
    static constexpr int kDescriptorSize = 12;

    float x = 0.0f;
    float y = 0.0f;
    float reserved[2] = {};
    float descriptor[kDescriptorSize] = {};
};
static_assert(sizeof(CornerFeature) == 16 * sizeof(float), "CornerFeature is 16 floats");

inline Point2f positionOf(const CornerFeature& f) { return Point2f{f.x, f.y}; }

std::vector<Point2f> positionsOf(const std::vector<CornerFeature>& features);

// Sum of the squared differences of the twelve descriptor floats, in float.
// The sum runs in four lanes (elements k, k + 4, k + 8 in lane k), then
// (lane 0 + lane 2) + (lane 1 + lane 3): one fixed order, so every caller
// gets the same value for the same pair, and the loop vectorises.
inline float descriptorDistance(const CornerFeature& p, const CornerFeature& q) {
    float lane[4];
    for (int k = 0; k < 4; ++k) {
        const float d0 = p.descriptor[k] - q.descriptor[k];
        const float d1 = p.descriptor[k + 4] - q.descriptor[k + 4];
        const float d2 = p.descriptor[k + 8] - q.descriptor[k + 8];
        lane[k] = (d0 * d0 + d1 * d1) + d2 * d2;
    }
    return (lane[0] + lane[2]) + (lane[1] + lane[3]);
}
