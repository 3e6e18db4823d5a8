// Compiled with AVX-512F enabled; called only where the processor has it.
#include "box_mean3_avx512.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "box_ring.h"

namespace {

constexpr int kLanes = 16;
using V = __m512;

// a + b with a as the first source operand: where both are NaN the result is
// a's, as in the ring filter, whose sums are written left operand first. (The
// compiler may swap the operands of an intrinsic's addition.)
inline V add(V a, V b) {
    V sum;
    __asm__("vaddps %2, %1, %0" : "=v"(sum) : "v"(a), "v"(b));
    return sum;
}

constexpr __mmask16 kAllLanes = 0xFFFF;

// Lane 0 := before's lane 15, lane j := v's lane j - 1. (The zero-masked form
// with every lane kept: the plain one trips a warning in the compiler's header.)
inline V shiftInLeft(V v, V before) {
    return _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(kAllLanes, _mm512_castps_si512(v),
                                                         _mm512_castps_si512(before), 15));
}

// Lane 15 := after's lane 0, lane j := v's lane j + 1.
inline V shiftInRight(V v, V after) {
    return _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(kAllLanes, _mm512_castps_si512(after),
                                                         _mm512_castps_si512(v), 1));
}

inline __mmask16 firstLanes(int count) {
    return count >= kLanes ? kAllLanes
                           : static_cast<__mmask16>((1u << count) - 1u);
}

// Output columns x0 .. x0 + width - 1 of every row, as kVectors vectors
// (width 16 * kVectors), or one masked vector of width 1 to 16. before[i] is
// src(i, x0 - 1) as it was before any write; last[i] becomes src(i, x0 +
// width - 1) as it was. Row y is written once row y + 1 has been read, so
// dst may be src.
template <int kVectors, bool kMasked>
[[gnu::always_inline]] inline void strip(const float* src, float* dst, int rows, int cols, int x0,
                                         int width, const float* before, float* last) {
    static_assert(!kMasked || kVectors == 1, "a masked strip is one vector");
    const std::ptrdiff_t stride = cols;
    const __mmask16 loadMask = firstLanes(cols - x0);
    const __mmask16 storeMask = firstLanes(width);
    const bool hasAfter = x0 + kLanes * kVectors < cols;
    const V weight = _mm512_set1_ps(box_ring::mean_weight<3>());

    // The window sums of row i: (left + centre) + right, per column.
    auto windowSums = [&](int i, V* sums) {
        const float* row = src + i * stride + x0;
        V previous = _mm512_set1_ps(before[i]);
        V current = kMasked ? _mm512_maskz_loadu_ps(loadMask, row) : _mm512_loadu_ps(row);
        for (int k = 0; k < kVectors; ++k) {
            V next;
            if (k + 1 < kVectors)
                next = _mm512_loadu_ps(row + kLanes * (k + 1));
            else
                next = hasAfter ? _mm512_set1_ps(row[kLanes * kVectors]) : _mm512_setzero_ps();
            sums[k] = add(add(shiftInLeft(current, previous), current),
                          shiftInRight(current, next));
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
            for (int k = 0; k < kVectors; ++k) below[k] = _mm512_setzero_ps();
        float* out = dst + y * stride + x0;
        for (int k = 0; k < kVectors; ++k) {
            const V sum = order == 0   ? add(add(below[k], above[k]), at[k])
                          : order == 1 ? add(add(at[k], below[k]), above[k])
                                       : add(add(above[k], at[k]), below[k]);
            const V mean = _mm512_mul_ps(sum, weight);
            if (kMasked)
                _mm512_mask_storeu_ps(out, storeMask, mean);
            else
                _mm512_storeu_ps(out + kLanes * k, mean);
        }
    };
    V a[kVectors], b[kVectors], c[kVectors];
    for (int k = 0; k < kVectors; ++k) a[k] = _mm512_setzero_ps();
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

}  // namespace

void box_mean3_avx512(const float* src, float* dst, int rows, int cols, float* columns) {
    if (rows <= 0 || cols <= 0) return;
    const std::ptrdiff_t stride = cols;
    if (cols < 3) {
        std::fill(dst, dst + rows * stride, 0.0f);
        return;
    }
    float* before = columns;
    float* last = columns + rows;
    for (int i = 0; i < rows; ++i) before[i] = src[i * stride];
    const int end = cols - 1;  // output columns 1 .. end - 1; 0 and end become 0
    int x = 1;
    if (cols % kLanes == 0) {
        // The columns before the first 64-byte boundary get a strip of their own.
        const int phase = static_cast<int>(reinterpret_cast<std::uintptr_t>(src) / sizeof(float) %
                                           kLanes);
        const int boundary = phase == 0 ? kLanes : kLanes - phase;
        const int head = std::min(boundary - 1, end - 1);
        if (head > 0) {
            strip<1, true>(src, dst, rows, cols, x, head, before, last);
            std::swap(before, last);
            x += head;
        }
    }
    for (; x + 4 * kLanes <= end; x += 4 * kLanes) {
        strip<4, false>(src, dst, rows, cols, x, 4 * kLanes, before, last);
        std::swap(before, last);
    }
    for (; x + kLanes <= end; x += kLanes) {
        strip<1, false>(src, dst, rows, cols, x, kLanes, before, last);
        std::swap(before, last);
    }
    if (x < end) strip<1, true>(src, dst, rows, cols, x, end - x, before, last);
    for (int i = 0; i < rows; ++i) {
        dst[i * stride] = 0.0f;
        dst[i * stride + end] = 0.0f;
    }
}
