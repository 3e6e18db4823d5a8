/*
 * Scores eight FAST-9 pixels at once with SSE2 and picks the block scorer for the processor. The
 * lane type supplies the operations that scoreBlock combines. The choice ties each pixel count to
 * its function, so a caller can step by the matching width.
 */
#include <emmintrin.h>

#include "fast9_score.h"
#include "fast9_score_kernel.h"
#include "vector_extensions.h"

namespace {

struct Sse2Lanes {
    using V = __m128i;  // 8 samples
    using W = __m128i;  // 4 of them widened
    static constexpr int kLanes = 8;
    static V load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static V min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm_max_epi16(a, b); }
    static W splat32(int32_t v) { return _mm_set1_epi32(v); }
    // Lanes 0-3 (h = 0) or 4-7 widened to 32 bits.
    static W widen(V v, int h) {
        // Pairing a sample with itself puts it in the upper half, and the arithmetic shift then
        // extends its sign: 0xFFFE becomes 0xFFFEFFFE, then -2.
        return _mm_srai_epi32(h == 0 ? _mm_unpacklo_epi16(v, v) : _mm_unpackhi_epi16(v, v), 16);
    }
    static W sub32(W a, W b) { return _mm_sub_epi32(a, b); }
    static W max32(W a, W b) {
        // SSE2 has no 32-bit maximum: where b > a the mask keeps a ^ b, which turns a into b;
        // elsewhere a stays.
        return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), _mm_cmpgt_epi32(b, a)));
    }
    static W min32(W a, W b) {
        return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), _mm_cmplt_epi32(b, a)));
    }
    static void store32(int32_t* p, W v) { _mm_storeu_si128(reinterpret_cast<W*>(p), v); }
};

}  // namespace

void fastScoreBlockSse2(const int16_t* first, const int32_t* offsets, int32_t threshold,
                        int32_t* scores) {
    scoreBlock<Sse2Lanes>(first, offsets, threshold, scores);
}

FastScoreKernel fastScoreKernel() {
    static const FastScoreKernel chosen =
        vector_extensions().avx2 ? FastScoreKernel{kFastScorePixelsAvx2, fastScoreBlockAvx2}
                                 : FastScoreKernel{kFastScorePixelsSse2, fastScoreBlockSse2};
    return chosen;
}
