#pragma once

#include <immintrin.h>

#include <cstddef>
#include <vector>

#include "CornerFeature.h"
#include "vectors.h"

// The descriptors of a feature list in a slot order, one array per
// descriptor element, so that a run of slots is compared as a vector; kPad
// zero slots past the end let the last vector of a run read on.
struct SlotDescriptors {
    static constexpr size_t kPad = 8;

    // Slot s holds features[slots[s]], for s < count.
    SlotDescriptors(const int* slots, size_t count, const std::vector<CornerFeature>& features) {
        for (std::vector<float>& column : element) column.resize(count + kPad);
        for (size_t s = 0; s < count; ++s)
            for (int k = 0; k < CornerFeature::kDescriptorSize; ++k)
                element[k][s] = features[slots[s]].descriptor[k];
    }

    // Lane k of descriptorDistance between f and the slots s .. s + 3: the
    // squares of elements k, k + 4 and k + 8, summed in that order.
    // descriptorDistance is (lane 0 + lane 2) + (lane 1 + lane 3).
    __m128 lane4(const CornerFeature& f, size_t s, int k) const {
        const __m128 d0 = _mm_sub_ps(_mm_set1_ps(f.descriptor[k]), _mm_loadu_ps(&element[k][s]));
        const __m128 d1 =
            _mm_sub_ps(_mm_set1_ps(f.descriptor[k + 4]), _mm_loadu_ps(&element[k + 4][s]));
        const __m128 d2 =
            _mm_sub_ps(_mm_set1_ps(f.descriptor[k + 8]), _mm_loadu_ps(&element[k + 8][s]));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(d0, d0), _mm_mul_ps(d1, d1)), _mm_mul_ps(d2, d2));
    }

    // The same for the slots s .. s + 7.
    [[gnu::target("avx2")]] __m256 lane8(const CornerFeature& f, size_t s, int k) const {
        const __m256 d0 =
            _mm256_sub_ps(_mm256_set1_ps(f.descriptor[k]), _mm256_loadu_ps(&element[k][s]));
        const __m256 d1 = _mm256_sub_ps(_mm256_set1_ps(f.descriptor[k + 4]),
                                        _mm256_loadu_ps(&element[k + 4][s]));
        const __m256 d2 = _mm256_sub_ps(_mm256_set1_ps(f.descriptor[k + 8]),
                                        _mm256_loadu_ps(&element[k + 8][s]));
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d0, d0), _mm256_mul_ps(d1, d1)),
                             _mm256_mul_ps(d2, d2));
    }

    std::vector<float> element[CornerFeature::kDescriptorSize];
};

// Positions of a point list in a slot order, one array per coordinate, with
// the same padding as SlotDescriptors.
struct SlotPositions {
    // Slot s holds at[slots[s]], for s < count.
    SlotPositions(const int* slots, size_t count, const std::vector<Point2f>& at)
        : x(count + SlotDescriptors::kPad), y(count + SlotDescriptors::kPad) {
        for (size_t s = 0; s < count; ++s) {
            x[s] = at[slots[s]].x;
            y[s] = at[slots[s]].y;
        }
    }

    std::vector<float> x, y;
};
