// Compiled with AVX-512F enabled; called only where the processor has it.
#include <immintrin.h>

#include "box_mean3_strip_kernel.h"
#include "box_mean3_strips.h"

namespace {

struct Avx512Strips {
    using V = __m512;
    using Mask = __mmask16;
    static constexpr int kLanes = 16;
    static constexpr Mask kAllLanes = 0xFFFF;

    // a + b with a as the first source operand: where both are NaN the result
    // is a's, as in the ring filter, whose sums are written left operand
    // first. (The compiler may swap the operands of an intrinsic's addition.)
    static V add(V a, V b) {
        V sum;
        __asm__("vaddps %2, %1, %0" : "=v"(sum) : "v"(a), "v"(b));
        return sum;
    }
    static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
    static V splat(float v) { return _mm512_set1_ps(v); }
    static V zero() { return _mm512_setzero_ps(); }
    static V load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, V v) { _mm512_storeu_ps(p, v); }
    static Mask firstLanes(int count) {
        return count >= kLanes ? kAllLanes : static_cast<Mask>((1u << count) - 1u);
    }
    static V loadMasked(const float* p, Mask m) { return _mm512_maskz_loadu_ps(m, p); }
    static void storeMasked(float* p, Mask m, V v) { _mm512_mask_storeu_ps(p, m, v); }
    // Lane 0 := before's lane 15, lane j := v's lane j - 1. (The zero-masked
    // form with every lane kept: the plain one trips a warning in the
    // compiler's header.)
    static V shiftInLeft(V v, V before) {
        return _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(kAllLanes, _mm512_castps_si512(v),
                                                             _mm512_castps_si512(before), 15));
    }
    // Lane 15 := after's lane 0, lane j := v's lane j + 1.
    static V shiftInRight(V v, V after) {
        return _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(kAllLanes, _mm512_castps_si512(after),
                                                             _mm512_castps_si512(v), 1));
    }
};

}  // namespace

void box_mean3_avx512(const float* src, float* dst, int rows, int cols, float* columns) {
    boxMean3Strips<Avx512Strips>(src, dst, rows, cols, columns);
}
