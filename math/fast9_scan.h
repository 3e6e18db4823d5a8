#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "fast9.h"

// Threshold as the segment test uses it: negative counts as 0, and beyond
// 65535 no 16-bit contrast can pass, so larger values behave as 65535.
inline int32_t fastEffectiveThreshold(int32_t threshold) {
    return std::min(std::max(threshold, 0), 65535);
}

// Calls onCorner(x, y, centre) for every pixel that passes the segment test,
// in row order, each row left to right. Eight pixels at a time with SSE2:
// samples are biased to unsigned (x ^ 0x8000 keeps the order), so the
// saturating c + t and c - t are the unfolded bounds clamped to the sample
// range, which changes no comparison. Pixels past the last full block of
// eight go through the scalar test.
template <typename OnCorner>
void fastScan(const int16_t* image, int32_t width, int32_t height, int32_t stride,
              int32_t threshold, OnCorner&& onCorner) {
    if (width <= 6 || height <= 6) return;
    int32_t offsets[16];
    fastCircleOffsets(offsets, stride);
    const int32_t t = fastEffectiveThreshold(threshold);
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i tv = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(t)));
    const __m128i zero = _mm_setzero_si128();
    const int32_t lastX = width - 4;

    for (int32_t y = 3; y <= height - 4; ++y) {
        const int16_t* row = image + static_cast<int64_t>(y) * stride;
        int32_t x = 3;
        for (; x + 7 <= lastX; x += 8) {
            const int16_t* p = row + x;
            const __m128i c = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bias);
            const __m128i upper = _mm_adds_epu16(c, tv);
            const __m128i lower = _mm_subs_epu16(c, tv);
            __m128i notBright[16], notDark[16];
            auto classify = [&](int k) {
                const __m128i v = _mm_xor_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + offsets[k])), bias);
                notBright[k] = _mm_cmpeq_epi16(_mm_subs_epu16(v, upper), zero);
                notDark[k] = _mm_cmpeq_epi16(_mm_subs_epu16(lower, v), zero);
            };
            // Every run of 9 holds two neighbouring positions of 0, 4, 8, 12.
            classify(0);
            classify(4);
            classify(8);
            classify(12);
            auto noPair = [](const __m128i* m) {
                return _mm_and_si128(
                    _mm_and_si128(_mm_or_si128(m[0], m[4]), _mm_or_si128(m[4], m[8])),
                    _mm_and_si128(_mm_or_si128(m[8], m[12]), _mm_or_si128(m[12], m[0])));
            };
            if (_mm_movemask_epi8(_mm_and_si128(noPair(notBright), noPair(notDark))) == 0xFFFF)
                continue;
            for (int k = 1; k < 16; ++k)
                if (k % 4 != 0) classify(k);
            // Lane fails a sense when every window of 9 holds a sample off it.
            auto noRun = [](const __m128i* m) {
                __m128i o2[16], o4[16];
                for (int k = 0; k < 16; ++k) o2[k] = _mm_or_si128(m[k], m[(k + 1) & 15]);
                for (int k = 0; k < 16; ++k) o4[k] = _mm_or_si128(o2[k], o2[(k + 2) & 15]);
                __m128i all = _mm_set1_epi16(-1);
                for (int k = 0; k < 16; ++k)
                    all = _mm_and_si128(
                        all, _mm_or_si128(_mm_or_si128(o4[k], o4[(k + 4) & 15]), m[(k + 8) & 15]));
                return all;
            };
            const int fails = _mm_movemask_epi8(_mm_and_si128(noRun(notBright), noRun(notDark)));
            if (fails == 0xFFFF) continue;
            for (int lane = 0; lane < 8; ++lane)
                if (!(fails & (1 << (2 * lane)))) onCorner(x + lane, y, p + lane);
        }
        for (; x <= lastX; ++x)
            if (fastIsCorner(row + x, offsets, threshold)) onCorner(x, y, row + x);
    }
}
