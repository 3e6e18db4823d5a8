/*
 * Supplies the SSE2 operations from which the shared row kernel builds its FAST-9 scan, and picks
 * the scans for the processor. The 16-bit choice always yields a function, while the byte choice
 * may be null, on which fastScan stays with 16-bit samples. Both choices are made at the first
 * call and then kept.
 */
#include <emmintrin.h>

#include "fast9_row.h"
#include "fast9_row_kernel.h"
#include "vector_extensions.h"

namespace {

struct Sse2Lanes {
    using V = __m128i;  // 8 samples
    using S = __m128i;  // bytes: 8 pixels beyond the upper bound, then below the lower
    static constexpr int kLanes = 8;
    static V load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    using Sample = int16_t;
    static V samples(const int16_t* p) { return load(p); }
    static V signBias() { return splat(static_cast<int16_t>(0x8000)); }
    static V splat(int16_t v) { return _mm_set1_epi16(v); }
    static V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
    static V addsU(V a, V b) { return _mm_adds_epu16(a, b); }
    static V subsU(V a, V b) { return _mm_subs_epu16(a, b); }
    // Bounds in the signed sample domain.
    static S beyond(V v, V upper, V lower) {
        // Compare masks are 0 or -1, which signed saturation keeps when narrowing to bytes, so
        // each byte is still all ones or all zeros.
        return _mm_packs_epi16(_mm_cmpgt_epi16(v, upper), _mm_cmpgt_epi16(lower, v));
    }
    static S orS(S a, S b) { return _mm_or_si128(a, b); }
    static S andS(S a, S b) { return _mm_and_si128(a, b); }
    static bool none(S a) { return _mm_movemask_epi8(a) == 0; }
    // Bit i set when pixel i is on in either sense.
    static uint32_t pixelsPassing(S a) {
        const uint32_t m = uint32_t(_mm_movemask_epi8(a));
        // Pixel 2 below its lower bound sets only bit 10: 0x400 >> 8 gives 0x04, which is bit 2
        // again.
        return (m | (m >> 8)) & 0xFFu;
    }
};

}  // namespace

int32_t fastScanRowSse2(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                        int32_t threshold, int32_t* xs) {
    return scanRow<Sse2Lanes>(row, xBegin, xEnd, offsets, threshold, xs);
}

FastRowScan fastRowScanner() {
    static const FastRowScan chosen = vector_extensions().avx512bw ? fastScanRowAvx512
                                      : vector_extensions().avx2   ? fastScanRowAvx2
                                                                   : fastScanRowSse2;
    return chosen;
}

FastByteRowScan fastByteRowScanner() {
    // With AVX-512BW the result is null even where AVX2 exists, so the 16-bit scan takes every
    // row.
    static const FastByteRowScan chosen =
        vector_extensions().avx2 && !vector_extensions().avx512bw ? fastScanByteRowAvx2 : nullptr;
    return chosen;
}
