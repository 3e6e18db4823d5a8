// Compiled with AVX2 enabled; called only where the processor has it.
#include <immintrin.h>

#include "fast9_map_row_kernel.h"
#include "fast9_row.h"
#include "fast9_row_kernel.h"

namespace {

struct Avx2Lanes {
    using V = __m256i;  // 16 samples
    // Bytes: per 128-bit half, 8 pixels beyond the upper bound, then below the lower.
    using S = __m256i;
    using M = __m256i;  // 16-bit lanes, all ones for a pixel
    static constexpr int kLanes = 16;
    static V load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    using Sample = int16_t;
    static V samples(const int16_t* p) { return load(p); }
    static V signBias() { return splat(static_cast<int16_t>(0x8000)); }
    static V splat(int16_t v) { return _mm256_set1_epi16(v); }
    static V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static V addsU(V a, V b) { return _mm256_adds_epu16(a, b); }
    static V subsU(V a, V b) { return _mm256_subs_epu16(a, b); }
    static V maxU(V a, V b) { return _mm256_max_epu16(a, b); }
    static V minU(V a, V b) { return _mm256_min_epu16(a, b); }
    // Bounds in the signed sample domain.
    static S beyond(V v, V upper, V lower) {
        return _mm256_packs_epi16(_mm256_cmpgt_epi16(v, upper), _mm256_cmpgt_epi16(lower, v));
    }
    static S orS(S a, S b) { return _mm256_or_si256(a, b); }
    static S andS(S a, S b) { return _mm256_and_si256(a, b); }
    static bool none(S a) { return _mm256_testz_si256(a, a) != 0; }
    // Bit i set when pixel i is on in either sense.
    static uint32_t pixelsPassing(S a) {
        const uint32_t m = uint32_t(_mm256_movemask_epi8(a));
        return ((m | (m >> 8)) & 0xFFu) | ((((m >> 16) | (m >> 24)) & 0xFFu) << 8);
    }
    static M above(V a, V b) {
        const V bias = splat(static_cast<int16_t>(0x8000));
        return _mm256_cmpgt_epi16(bitXor(a, bias), bitXor(b, bias));
    }
    static M lanesFrom(int first) {
        const V lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        return _mm256_cmpgt_epi16(lane, splat(static_cast<int16_t>(first - 1)));
    }
    static M andM(M a, M b) { return _mm256_and_si256(a, b); }
    static bool anyM(M a) { return _mm256_testz_si256(a, a) == 0; }
    // Lanes 0-7 (h = 0) or 8-15 widened to 32 bits, zero- or sign-extended.
    static __m128i halfOf(V v, int h) {
        return h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    }
    static __m256 half(V scores, int h) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(halfOf(scores, h)));
    }
    static __m256i maskHalf(M m, int h) { return _mm256_cvtepi16_epi32(halfOf(m, h)); }
    static void setZeros(float* out) {
        _mm256_storeu_ps(out, _mm256_setzero_ps());
        _mm256_storeu_ps(out + 8, _mm256_setzero_ps());
    }
    static void setScores(float* out, V scores, M corner) {
        for (int h = 0; h < 2; ++h)
            _mm256_storeu_ps(out + 8 * h, _mm256_and_ps(half(scores, h),
                                                        _mm256_castsi256_ps(maskHalf(corner, h))));
    }
    static void addScores(float* out, V scores, M corner) {
        for (int h = 0; h < 2; ++h) {
            float* at = out + 8 * h;
            _mm256_maskstore_ps(at, maskHalf(corner, h),
                                _mm256_add_ps(_mm256_loadu_ps(at), half(scores, h)));
        }
    }
};

// 32 pixels of 8-bit samples. S holds both senses in one byte per pixel:
// its low four bits are on when the pixel is beyond the upper bound, its
// high four when below the lower.
struct Avx2ByteLanes {
    using V = __m256i;  // 32 samples, signed: the stored byte ^ 0x80
    using S = __m256i;
    using Sample = uint8_t;
    static constexpr int kLanes = 32;
    static V signBias() { return _mm256_set1_epi8(static_cast<char>(0x80)); }
    static V samples(const uint8_t* p) {
        return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const V*>(p)), signBias());
    }
    static V splatByte(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V addsU(V a, V b) { return _mm256_adds_epu8(a, b); }
    static V subsU(V a, V b) { return _mm256_subs_epu8(a, b); }
    static S beyond(V v, V upper, V lower) {
        const __m256i above = _mm256_cmpgt_epi8(v, upper), below = _mm256_cmpgt_epi8(lower, v);
        const __m256i lowBits = _mm256_set1_epi8(0x0F);
        return _mm256_xor_si256(below, _mm256_and_si256(_mm256_xor_si256(above, below), lowBits));
    }
    static S orS(S a, S b) { return _mm256_or_si256(a, b); }
    static S andS(S a, S b) { return _mm256_and_si256(a, b); }
    static bool none(S a) { return _mm256_testz_si256(a, a) != 0; }
    static uint32_t pixelsPassing(S a) {
        return ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, _mm256_setzero_si256())));
    }
};

}  // namespace

int32_t fastScanByteRowAvx2(const uint8_t* const* rows, int32_t xBegin, int32_t xEnd,
                            int32_t threshold, int32_t* xs) {
    return scanByteRow<Avx2ByteLanes>(rows, xBegin, xEnd, threshold, xs);
}

int32_t fastScanRowAvx2(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                        int32_t threshold, int32_t* xs) {
    return scanRow<Avx2Lanes>(row, xBegin, xEnd, offsets, threshold, xs);
}

const FastMapRowKernel kFastMapRowAvx2 = mapRowKernel<Avx2Lanes>();
