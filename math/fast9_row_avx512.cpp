// Compiled with AVX-512 (BW) enabled; called only where the processor has it.
#include <immintrin.h>

#include "fast9_row.h"
#include "fast9_row_kernel.h"

namespace {

struct Avx512Lanes {
    using V = __m512i;
    static constexpr int kLanes = 32;
    static V load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static V splat(int16_t v) { return _mm512_set1_epi16(v); }
    static V bitXor(V a, V b) { return _mm512_xor_si512(a, b); }
    static V bitOr(V a, V b) { return _mm512_or_si512(a, b); }
    static V bitAnd(V a, V b) { return _mm512_and_si512(a, b); }
    static V addsU(V a, V b) { return _mm512_adds_epu16(a, b); }
    static V subsU(V a, V b) { return _mm512_subs_epu16(a, b); }
    static V isZero(V a) {
        return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, _mm512_setzero_si512()));
    }
    static bool allOnes(V a) { return _mm512_movepi8_mask(a) == ~__mmask64{0}; }
    // Two masks of 32 pixels as bytes, per 128-bit quarter q: bright of
    // pixels 8q to 8q + 7, then dark of the same pixels.
    static V pack(V bright, V dark) { return _mm512_packs_epi16(bright, dark); }
    // Bit i set when pixel i fails in both senses.
    static uint32_t pixelsFailingBoth(V packed) {
        const uint64_t m = _mm512_movepi8_mask(packed);
        uint32_t both = 0;
        for (int q = 0; q < 4; ++q)
            both |= static_cast<uint32_t>((m >> (16 * q)) & (m >> (16 * q + 8)) & 0xFFu) << (8 * q);
        return both;
    }
};

}  // namespace

int32_t fastScanRowAvx512(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                          int32_t threshold, int32_t* xs) {
    return scanRow<Avx512Lanes>(row, xBegin, xEnd, offsets, threshold, xs);
}
