// Compiled with AVX2 enabled; called only where the processor has it.
#include <immintrin.h>

#include "fast9_row.h"
#include "fast9_row_kernel.h"

namespace {

struct Avx2Lanes {
    using V = __m256i;
    static constexpr int kLanes = 16;
    static V load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static V splat(int16_t v) { return _mm256_set1_epi16(v); }
    static V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
    static V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
    static V addsU(V a, V b) { return _mm256_adds_epu16(a, b); }
    static V subsU(V a, V b) { return _mm256_subs_epu16(a, b); }
    static V isZero(V a) { return _mm256_cmpeq_epi16(a, _mm256_setzero_si256()); }
    static bool allOnes(V a) { return _mm256_movemask_epi8(a) == -1; }
    // Two masks of 16 pixels as bytes, per 128-bit half: bright of pixels
    // 0-7, dark of 0-7, bright of 8-15, dark of 8-15.
    static V pack(V bright, V dark) { return _mm256_packs_epi16(bright, dark); }
    // Bit i set when pixel i fails in both senses.
    static uint32_t pixelsFailingBoth(V packed) {
        const uint32_t m = uint32_t(_mm256_movemask_epi8(packed));
        return (m & (m >> 8) & 0xFFu) | (((m >> 16) & (m >> 24) & 0xFFu) << 8);
    }
};

}  // namespace

int32_t fastScanRowAvx2(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                        int32_t threshold, int32_t* xs) {
    return scanRow<Avx2Lanes>(row, xBegin, xEnd, offsets, threshold, xs);
}
