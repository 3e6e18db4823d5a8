#include "short_truncation.h"

#include <immintrin.h>

#include <cstdint>

#include "filter_support.h"

namespace {

inline short truncated(float v) { return static_cast<short>(static_cast<int32_t>(v)); }

// Sixteen values at a time, up to the last whole sixteen; where all of them
// lie in the 16-bit range the saturating pack keeps every value whole.
// Returns how many values it has done.
[[gnu::target("avx2")]] inline size_t truncate_sixteens(const float* values, short* out,
                                                         size_t count) {
    const __m256i offset = _mm256_set1_epi32(32768);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i low = _mm256_cvttps_epi32(_mm256_loadu_ps(values + i));
        const __m256i high = _mm256_cvttps_epi32(_mm256_loadu_ps(values + i + 8));
        const __m256i shifted =
            _mm256_or_si256(_mm256_add_epi32(low, offset), _mm256_add_epi32(high, offset));
        if (!_mm256_testz_si256(shifted, _mm256_set1_epi32(~0xFFFF))) {
            for (size_t k = i; k < i + 16; ++k) out[k] = truncated(values[k]);
            continue;
        }
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    return i;
}

template <bool Avx2>
[[gnu::always_inline]] inline void truncate_to_shorts(const float* values, short* out,
                                                      size_t count) {
    size_t i = 0;
    if constexpr (Avx2) i = truncate_sixteens(values, out, count);
    for (; i < count; ++i) out[i] = truncated(values[i]);
}

}  // namespace

FILTER_AVX2_VECTOR_DISPATCH(truncateToShorts, (const float* values, short* out, size_t count),
                            (values, out, count), truncate_to_shorts)
