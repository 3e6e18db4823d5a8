#include "sample_rows.h"

#include <immintrin.h>

#include "cpu_features.h"

namespace {

inline uint16_t offset16_of(float sample) {
    float clamped = sample < 32767.0f ? sample : 32767.0f;
    clamped = clamped > -32767.0f ? clamped : -32767.0f;
    return static_cast<uint16_t>(static_cast<int32_t>(clamped + 32768.0f));
}

}  // namespace

void float_row_to_offset16_portable(const float* source, uint16_t* target, int width) {
    for (int x = 0; x < width; ++x) target[x] = offset16_of(source[x]);
}

// min(s, 32767) and max(., -32767) take the second operand when the first is
// NaN, as the conditionals above do; the sum is exact below 2^24 and the
// truncated integers 1..65535 pack unsigned without saturating.
__attribute__((target("avx2"))) void float_row_to_offset16_avx2(const float* source,
                                                                uint16_t* target, int width) {
    const __m256 top = _mm256_set1_ps(32767.0f);
    const __m256 bottom = _mm256_set1_ps(-32767.0f);
    const __m256 offset = _mm256_set1_ps(32768.0f);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256 a = _mm256_loadu_ps(source + x);
        __m256 b = _mm256_loadu_ps(source + x + 8);
        a = _mm256_add_ps(_mm256_max_ps(_mm256_min_ps(a, top), bottom), offset);
        b = _mm256_add_ps(_mm256_max_ps(_mm256_min_ps(b, top), bottom), offset);
        const __m256i packed = _mm256_packus_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x),
                            _mm256_permute4x64_epi64(packed, 0xd8));
    }
    float_row_to_offset16_portable(source + x, target + x, width - x);
}

// GCC 12's AVX-512 intrinsics start from undefined registers, which it then
// reports as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same with 16 lanes; the sums 1..65535 narrow unsigned without
// saturating. Fewer instructions per sample than the AVX2 loop, which the
// clamps make instruction-bound on frames that stay in the cache.
__attribute__((target("avx512f"))) void float_row_to_offset16_avx512(const float* source,
                                                                     uint16_t* target, int width) {
    const __m512 top = _mm512_set1_ps(32767.0f);
    const __m512 bottom = _mm512_set1_ps(-32767.0f);
    const __m512 offset = _mm512_set1_ps(32768.0f);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m512 a = _mm512_loadu_ps(source + x);
        a = _mm512_add_ps(_mm512_max_ps(_mm512_min_ps(a, top), bottom), offset);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x),
                            _mm512_cvtusepi32_epi16(_mm512_cvttps_epi32(a)));
    }
    float_row_to_offset16_portable(source + x, target + x, width - x);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void float_row_to_offset16(const float* source, uint16_t* target, int width) {
    if (cpu_has_avx512f()) return float_row_to_offset16_avx512(source, target, width);
    if (cpu_has_avx2()) return float_row_to_offset16_avx2(source, target, width);
    float_row_to_offset16_portable(source, target, width);
}

void offset16_row_to_float_portable(const uint16_t* source, float* target, int width) {
    for (int x = 0; x < width; ++x)
        target[x] = static_cast<float>(static_cast<int32_t>(source[x]) - 32768);
}

__attribute__((target("avx2"))) void offset16_row_to_float_avx2(const uint16_t* source,
                                                                float* target, int width) {
    const __m256i offset = _mm256_set1_epi32(32768);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x + 8));
        const __m256i a = _mm256_sub_epi32(_mm256_cvtepu16_epi32(lo), offset);
        const __m256i b = _mm256_sub_epi32(_mm256_cvtepu16_epi32(hi), offset);
        _mm256_storeu_ps(target + x, _mm256_cvtepi32_ps(a));
        _mm256_storeu_ps(target + x + 8, _mm256_cvtepi32_ps(b));
    }
    offset16_row_to_float_portable(source + x, target + x, width - x);
}

void offset16_row_to_float(const uint16_t* source, float* target, int width) {
    if (cpu_has_avx2()) return offset16_row_to_float_avx2(source, target, width);
    offset16_row_to_float_portable(source, target, width);
}
