#pragma once

// The 3 x 3 box mean in column strips, included by one source file per
// instruction set with that set enabled; L gives the vector operations.
// Everything here stays in an unnamed namespace and uses no library
// templates, so no code compiled for a wider set can be shared with, or
// picked by, a file compiled for a narrower one.

#include <cstddef>
#include <cstdint>

#include "box_ring.h"

namespace {

// Output columns x0 .. x0 + width - 1 of every row, as kVectors vectors
// (width L::kLanes * kVectors), or one masked vector of width 1 to
// L::kLanes. before[i] is src(i, x0 - 1) as it was before any write; last[i]
// becomes src(i, x0 + width - 1) as it was. Row y is written once row y + 1
// has been read, so dst may be src.
template <typename L, int kVectors, bool kMasked>
[[gnu::always_inline]] inline void strip(const float* src, float* dst, int rows, int cols, int x0,
                                         int width, const float* before, float* last) {
    static_assert(!kMasked || kVectors == 1, "a masked strip is one vector");
    using V = typename L::V;
    constexpr int kLanes = L::kLanes;
    const std::ptrdiff_t stride = cols;
    const typename L::Mask loadMask = L::firstLanes(cols - x0);
    const typename L::Mask storeMask = L::firstLanes(width);
    const bool hasAfter = x0 + kLanes * kVectors < cols;
    const V weight = L::splat(box_ring::mean_weight<3>());

    // The window sums of row i: (left + centre) + right, per column.
    auto windowSums = [&](int i, V* sums) {
        const float* row = src + i * stride + x0;
        V previous = L::splat(before[i]);
        V current = kMasked ? L::loadMasked(row, loadMask) : L::load(row);
        for (int k = 0; k < kVectors; ++k) {
            V next;
            if (k + 1 < kVectors)
                next = L::load(row + kLanes * (k + 1));
            else
                next = hasAfter ? L::splat(row[kLanes * kVectors]) : L::zero();
            sums[k] = L::add(L::add(L::shiftInLeft(current, previous), current),
                             L::shiftInRight(current, next));
            previous = current;
            current = next;
        }
        last[i] = row[width - 1];
    };
    // Row y from the sums of rows y - 1, y and y + 1 (rows outside are 0), in
    // the order the ring's slots hold them for y mod 3.
    auto emit = [&](int y, const V* above, const V* at, V* below, int order) {
        if (y + 1 < rows)
            windowSums(y + 1, below);
        else
            for (int k = 0; k < kVectors; ++k) below[k] = L::zero();
        float* out = dst + y * stride + x0;
        for (int k = 0; k < kVectors; ++k) {
            const V sum = order == 0   ? L::add(L::add(below[k], above[k]), at[k])
                          : order == 1 ? L::add(L::add(at[k], below[k]), above[k])
                                       : L::add(L::add(above[k], at[k]), below[k]);
            const V mean = L::mul(sum, weight);
            if (kMasked)
                L::storeMasked(out, storeMask, mean);
            else
                L::store(out + kLanes * k, mean);
        }
    };
    V a[kVectors], b[kVectors], c[kVectors];
    for (int k = 0; k < kVectors; ++k) a[k] = L::zero();
    windowSums(0, b);
    int y = 0;
    for (; y + 3 <= rows; y += 3) {
        emit(y, a, b, c, 0);
        emit(y + 1, b, c, a, 1);
        emit(y + 2, c, a, b, 2);
    }
    if (y < rows) emit(y, a, b, c, 0);
    if (y + 1 < rows) emit(y + 1, b, c, a, 1);
}

// dst := the mean of the rows x cols image src (box_mean3_strips.h).
template <typename L>
void boxMean3Strips(const float* src, float* dst, int rows, int cols, float* columns) {
    constexpr int kLanes = L::kLanes;
    if (rows <= 0 || cols <= 0) return;
    const std::ptrdiff_t stride = cols;
    if (cols < 3) {
        for (std::ptrdiff_t i = 0; i < rows * stride; ++i) dst[i] = 0.0f;
        return;
    }
    float* before = columns;
    float* last = columns + rows;
    const auto turn = [&] {
        float* kept = before;
        before = last;
        last = kept;
    };
    for (int i = 0; i < rows; ++i) before[i] = src[i * stride];
    const int end = cols - 1;  // output columns 1 .. end - 1; 0 and end become 0
    int x = 1;
    if (cols % kLanes == 0) {
        // The columns before the first vector boundary get a strip of their own.
        const int phase =
            static_cast<int>(reinterpret_cast<std::uintptr_t>(src) / sizeof(float) % kLanes);
        const int boundary = phase == 0 ? kLanes : kLanes - phase;
        const int head = boundary - 1 < end - 1 ? boundary - 1 : end - 1;
        if (head > 0) {
            strip<L, 1, true>(src, dst, rows, cols, x, head, before, last);
            turn();
            x += head;
        }
    }
    for (; x + 4 * kLanes <= end; x += 4 * kLanes) {
        strip<L, 4, false>(src, dst, rows, cols, x, 4 * kLanes, before, last);
        turn();
    }
    for (; x + kLanes <= end; x += kLanes) {
        strip<L, 1, false>(src, dst, rows, cols, x, kLanes, before, last);
        turn();
    }
    if (x < end) strip<L, 1, true>(src, dst, rows, cols, x, end - x, before, last);
    for (int i = 0; i < rows; ++i) {
        dst[i * stride] = 0.0f;
        dst[i * stride + end] = 0.0f;
    }
}

}  // namespace
