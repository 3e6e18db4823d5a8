// Compiled with AVX-512 (BW) enabled; called only where the processor has it.
#include <immintrin.h>

#include "fast9_map_row_kernel.h"
#include "fast9_row.h"
#include "fast9_row_kernel.h"

// GCC 12's AVX-512 intrinsics start from undefined registers, which it then
// reports as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

struct Avx512Lanes {
    using V = __m512i;    // 32 samples
    using S = uint64_t;   // bit i: pixel i beyond the upper bound, bit 32 + i: below the lower
    using M = __mmask32;  // bit i: pixel i
    static constexpr int kLanes = 32;
    static V load(const int16_t* p) { return _mm512_loadu_si512(p); }
    using Sample = int16_t;
    static V samples(const int16_t* p) { return load(p); }
    static V signBias() { return splat(static_cast<int16_t>(0x8000)); }
    static V splat(int16_t v) { return _mm512_set1_epi16(v); }
    static V bitXor(V a, V b) { return _mm512_xor_si512(a, b); }
    static V min16(V a, V b) { return _mm512_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm512_max_epi16(a, b); }
    static V addsU(V a, V b) { return _mm512_adds_epu16(a, b); }
    static V subsU(V a, V b) { return _mm512_subs_epu16(a, b); }
    static V maxU(V a, V b) { return _mm512_max_epu16(a, b); }
    static V minU(V a, V b) { return _mm512_min_epu16(a, b); }
    // Bounds in the signed sample domain.
    static S beyond(V v, V upper, V lower) {
        return uint64_t(_cvtmask32_u32(_mm512_cmpgt_epi16_mask(v, upper))) |
               uint64_t(_cvtmask32_u32(_mm512_cmplt_epi16_mask(v, lower))) << 32;
    }
    static S orS(S a, S b) { return a | b; }
    static S andS(S a, S b) { return a & b; }
    static bool none(S a) { return a == 0; }
    // Bit i set when pixel i is on in either sense.
    static uint32_t pixelsPassing(S a) { return uint32_t(a | (a >> 32)); }
    static M above(V a, V b) { return _mm512_cmpgt_epu16_mask(a, b); }
    static M lanesFrom(int first) { return __mmask32(~0u << first); }
    static M andM(M a, M b) { return a & b; }
    static bool anyM(M a) { return a != 0; }
    // Scores (0 .. 255) of lanes 0-15 (H = 0) or 16-31 as floats, 0 where
    // `where` is clear.
    template <int H>
    static __m512 half(V scores, M where) {
        const __mmask16 m = __mmask16(where >> (16 * H));
        const __m256i h =
            H == 0 ? _mm512_castsi512_si256(scores) : _mm512_extracti64x4_epi64(scores, 1);
        return _mm512_maskz_cvtepi32_ps(m, _mm512_maskz_cvtepu16_epi32(m, h));
    }
    static void setZeros(float* out) {
        _mm512_storeu_ps(out, _mm512_setzero_ps());
        _mm512_storeu_ps(out + 16, _mm512_setzero_ps());
    }
    static void setScores(float* out, V scores, M corner) {
        _mm512_storeu_ps(out, half<0>(scores, corner));
        _mm512_storeu_ps(out + 16, half<1>(scores, corner));
    }
    static void addScores(float* out, V scores, M corner) {
        if (__mmask16(corner) != 0)
            _mm512_mask_storeu_ps(out, __mmask16(corner),
                                  _mm512_add_ps(_mm512_loadu_ps(out), half<0>(scores, corner)));
        if (__mmask16(corner >> 16) != 0)
            _mm512_mask_storeu_ps(
                out + 16, __mmask16(corner >> 16),
                _mm512_add_ps(_mm512_loadu_ps(out + 16), half<1>(scores, corner)));
    }
};

}  // namespace

int32_t fastScanRowAvx512(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                          int32_t threshold, int32_t* xs) {
    return scanRow<Avx512Lanes>(row, xBegin, xEnd, offsets, threshold, xs);
}

const FastMapRowKernel kFastMapRowAvx512 = mapRowKernel<Avx512Lanes>();
