#pragma once

#include <xmmintrin.h>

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
// gets the same value for the same pair; the lanes are those of one SSE
// vector.
inline float descriptorDistance(const CornerFeature& p, const CornerFeature& q) {
    const float* u = p.descriptor;
    const float* v = q.descriptor;
    const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(u), _mm_loadu_ps(v));
    const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(u + 4), _mm_loadu_ps(v + 4));
    const __m128 d2 = _mm_sub_ps(_mm_loadu_ps(u + 8), _mm_loadu_ps(v + 8));
    const __m128 lane =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(d0, d0), _mm_mul_ps(d1, d1)), _mm_mul_ps(d2, d2));
    // (lane 0 + lane 2, lane 1 + lane 3), then their sum.
    const __m128 pairs = _mm_add_ps(lane, _mm_movehl_ps(lane, lane));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}
