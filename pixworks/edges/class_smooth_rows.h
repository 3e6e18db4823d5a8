#pragma once

#include <cstddef>
#include <cstdint>

#include "diamond_extremes.h"

// The row kernels of classSmooth: plain ones for any x86-64, and variants
// for AVX2 and AVX-512 (the class and count rows compiled from these, the
// mean row written with intrinsics), picked at run time. Every variant gives
// the same bits: the same single-precision operations in the same order per
// pixel. Classes are int32 0 or 1; the rows above, at and below are passed
// apart (they may come from a ring of rows); columns from .. to are written.
// The kernels have internal linkage, so that each file compiles its own copy
// with its own flags.
namespace class_smooth_rows {

// The variants, each made of the kernels below.
struct Kernels {
    void (*classRow)(const float* row, std::ptrdiff_t stride, int from, int to, int32_t* out);
    void (*countRow)(const int32_t* up, const int32_t* mid, const int32_t* down, int from, int to,
                     float* counts);
    void (*meanRow)(const float* up, const float* mid, const float* down, const int32_t* cUp,
                    const int32_t* cMid, const int32_t* cDown, const float* counts, int from,
                    int to, float* out);
};
extern const Kernels kPlain, kAvx2, kAvx512;

namespace {

// Class 1 where the value lies strictly above its diamond's mid-range; `row`
// is a row of an image of row stride `stride`.
inline void classRow(const float* row, std::ptrdiff_t stride, int from, int to, int32_t* out) {
    for (int x = from; x <= to; ++x) {
        const DiamondExtremes<float> e = diamondExtremes(row + x, stride);
        out[x] = row[x] > (e.max + e.min) * 0.5f ? 1 : 0;
    }
}

// 1 + the number of the eight neighbours of the centre's class.
inline void countRow(const int32_t* __restrict up, const int32_t* __restrict mid,
                     const int32_t* __restrict down, int from, int to, float* __restrict counts) {
    for (int x = from; x <= to; ++x) {
        const int32_t c = mid[x];
        const int n = 1 + (up[x - 1] == c) + (up[x] == c) + (up[x + 1] == c) + (mid[x - 1] == c) +
                      (mid[x + 1] == c) + (down[x - 1] == c) + (down[x] == c) + (down[x + 1] == c);
        counts[x] = static_cast<float>(n);
    }
}

// The class-restricted 3 x 3 mean: the centre's value, then the neighbours
// of its class in row-major order, divided by their count. A neighbour of
// the other class is skipped, not added as 0 (which would turn a sum of -0
// into +0), as the vector variants' masked adds do; the selects vectorise
// once floating-point traps are not assumed.
// `sum` plus `value` when the classes agree, else `sum` as it is.
inline float addIfSame(float sum, float value, int32_t neighbourClass, int32_t centreClass) {
    const float added = sum + value;
    return neighbourClass == centreClass ? added : sum;
}

inline void meanRow(const float* __restrict up, const float* __restrict mid,
                    const float* __restrict down, const int32_t* __restrict cUp,
                    const int32_t* __restrict cMid, const int32_t* __restrict cDown,
                    const float* __restrict n, int from, int to, float* __restrict result) {
    for (int x = from; x <= to; ++x) {
        const int32_t c = cMid[x];
        float sum = mid[x];
        sum = addIfSame(sum, up[x - 1], cUp[x - 1], c);
        sum = addIfSame(sum, up[x], cUp[x], c);
        sum = addIfSame(sum, up[x + 1], cUp[x + 1], c);
        sum = addIfSame(sum, mid[x - 1], cMid[x - 1], c);
        sum = addIfSame(sum, mid[x + 1], cMid[x + 1], c);
        sum = addIfSame(sum, down[x - 1], cDown[x - 1], c);
        sum = addIfSame(sum, down[x], cDown[x], c);
        sum = addIfSame(sum, down[x + 1], cDown[x + 1], c);
        result[x] = sum / n[x];
    }
}

}  // namespace
}  // namespace class_smooth_rows
