// Compiled with AVX2 enabled; called only where the processor has it.
#include <immintrin.h>

#include "fast9_score.h"
#include "fast9_score_kernel.h"

namespace {

struct Avx2Lanes {
    using V = __m256i;  // 16 samples
    using W = __m256i;  // 8 of them widened
    static constexpr int kLanes = 16;
    // Circle samples start at any column, so the load must not assume 32-byte alignment.
    static V load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static V min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static W splat32(int32_t v) { return _mm256_set1_epi32(v); }
    // Lanes 0-7 (h = 0) or 8-15 widened to 32 bits.
    static W widen(V v, int h) {
        // Sign extension comes before the subtraction because a contrast can reach 32767 -
        // (-32768) = 65535, beyond 16 bits.
        return _mm256_cvtepi16_epi32(h == 0 ? _mm256_castsi256_si128(v)
                                            : _mm256_extracti128_si256(v, 1));
    }
    static W sub32(W a, W b) { return _mm256_sub_epi32(a, b); }
    static W max32(W a, W b) { return _mm256_max_epi32(a, b); }
    static W min32(W a, W b) { return _mm256_min_epi32(a, b); }
    static void store32(int32_t* p, W v) { _mm256_storeu_si256(reinterpret_cast<W*>(p), v); }
};

}  // namespace

// Writes 16 scores, so the caller's array needs room for all of them. With centre 100, a best run
// whose darkest sample is 130 and threshold 20, the score is 130 - 100 - 1 = 29.
void fastScoreBlockAvx2(const int16_t* first, const int32_t* offsets, int32_t threshold,
                        int32_t* scores) {
    scoreBlock<Avx2Lanes>(first, offsets, threshold, scores);
}
