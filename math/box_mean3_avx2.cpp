// Compiled with AVX2 enabled; called only where the processor has it.
#include <immintrin.h>

#include "box_mean3_strip_kernel.h"
#include "box_mean3_strips.h"

namespace {

struct Avx2Strips {
    using V = __m256;
    using Mask = __m256i;  // all ones in a lane that is read or written
    static constexpr int kLanes = 8;

    // a + b with a as the first source operand, as Avx512Strips::add.
    static V add(V a, V b) {
        V sum;
        __asm__("vaddps %2, %1, %0" : "=x"(sum) : "x"(a), "x"(b));
        return sum;
    }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V splat(float v) { return _mm256_set1_ps(v); }
    static V zero() { return _mm256_setzero_ps(); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static Mask firstLanes(int count) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(count),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static V loadMasked(const float* p, Mask m) { return _mm256_maskload_ps(p, m); }
    static void storeMasked(float* p, Mask m, V v) { _mm256_maskstore_ps(p, m, v); }
    // Lane 0 := before's lane 7, lane j := v's lane j - 1.
    static V shiftInLeft(V v, V before) {
        const __m256i across = _mm256_castps_si256(_mm256_permute2f128_ps(before, v, 0x21));
        return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(v), across, 12));
    }
    // Lane 7 := after's lane 0, lane j := v's lane j + 1.
    static V shiftInRight(V v, V after) {
        const __m256i across = _mm256_castps_si256(_mm256_permute2f128_ps(v, after, 0x21));
        return _mm256_castsi256_ps(_mm256_alignr_epi8(across, _mm256_castps_si256(v), 4));
    }
};

}  // namespace

void box_mean3_avx2(const float* src, float* dst, int rows, int cols, float* columns) {
    boxMean3Strips<Avx2Strips>(src, dst, rows, cols, columns);
}
