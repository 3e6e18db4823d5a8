/*
 * Converts rows of samples between float and offset-binary 16-bit integers. The plain and streamed
 * entry points choose a path by CPU, and the vector loops take 16 samples a step. The portable
 * functions finish what the loops leave over at either end of a row, so any width works. Streamed
 * loops first advance to an aligned target address and end with a fence.
 */
#include "sample_rows.h"

#include <immintrin.h>

#include "cpu_features.h"

namespace {

inline uint16_t offset16_of(float sample) {
    // The comparison is false for NaN, so NaN takes the upper limit here, before the lower clamp
    // sees it.
    float clamped = sample < 32767.0f ? sample : 32767.0f;
    clamped = clamped > -32767.0f ? clamped : -32767.0f;
    // The sum is positive, so truncation rounds down: -0.5 gives 32767.5 and then 32767, while 0
    // gives 32768.
    return static_cast<uint16_t>(static_cast<int32_t>(clamped + 32768.0f));
}

// Samples before the first 32-byte boundary of `target` (all of them when
// the row ends before it): the streaming stores below need aligned addresses.
template <class Sample>
int aligned_head(const Sample* target, int width) {
    const uintptr_t misaligned = reinterpret_cast<uintptr_t>(target) % 32;
    // An address that is not a multiple of the sample size reaches no boundary in whole samples,
    // so the portable code takes the entire row.
    if (misaligned % sizeof(Sample) != 0) return width;
    // With 16-bit samples, an address 20 bytes past a boundary needs 12 more bytes, a head of 6.
    // The outer remainder turns 32 into 0 for an address already aligned.
    const int head = static_cast<int>((32 - misaligned) % 32 / sizeof(Sample));
    return head < width ? head : width;
}

// 32 bytes of a row: a plain store, or one that bypasses the cache (for a
// frame that the next stage reads on another core, whose copies of the
// lines the plain store would first have to fetch and invalidate).
template <bool Streamed>
__attribute__((target("avx2"))) inline void store_row_part(uint16_t* target, __m256i values) {
    // Streamed is a template constant, so each instance holds one kind of store and the loops pay
    // for no test.
    if (Streamed) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(target), values);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), values);
    }
}

template <bool Streamed>
__attribute__((target("avx2"))) inline void store_row_part(float* target, __m256 values) {
    if (Streamed) {
        _mm256_stream_ps(target, values);
    } else {
        _mm256_storeu_ps(target, values);
    }
}

}  // namespace

void float_row_to_offset16_portable(const float* source, uint16_t* target, int width) {
    for (int x = 0; x < width; ++x) target[x] = offset16_of(source[x]);
}

// min(s, 32767) and max(., -32767) take the second operand when the first is
// NaN, as the conditionals above do; the sum is exact below 2^24 and the
// truncated integers 1..65535 pack unsigned without saturating.
template <bool Streamed>
__attribute__((target("avx2"))) void float_row_to_offset16_avx2_stores(const float* source,
                                                                       uint16_t* target,
                                                                       int width) {
    const __m256 top = _mm256_set1_ps(32767.0f);
    const __m256 bottom = _mm256_set1_ps(-32767.0f);
    const __m256 offset = _mm256_set1_ps(32768.0f);
    // Unaligned stores accept any address, so only the streamed form needs a head.
    int x = Streamed ? aligned_head(target, width) : 0;
    float_row_to_offset16_portable(source, target, x);
    // Sixteen 16-bit samples fill 32 bytes, so a target aligned by the head stays aligned at each
    // step. If the head took the whole row, x equals width and both this loop and the tail do
    // nothing.
    for (; x + 16 <= width; x += 16) {
        __m256 a = _mm256_loadu_ps(source + x);
        __m256 b = _mm256_loadu_ps(source + x + 8);
        a = _mm256_add_ps(_mm256_max_ps(_mm256_min_ps(a, top), bottom), offset);
        b = _mm256_add_ps(_mm256_max_ps(_mm256_min_ps(b, top), bottom), offset);
        const __m256i packed = _mm256_packus_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b));
        // The pack works within 128-bit halves and leaves the quarters as a0-3, b0-3, a4-7, b4-7.
        // 0xd8 selects quarters 0, 2, 1, 3, which restores sample order.
        store_row_part<Streamed>(target + x, _mm256_permute4x64_epi64(packed, 0xd8));
    }
    float_row_to_offset16_portable(source + x, target + x, width - x);
    // Streaming stores are weakly ordered. The fence puts them ahead of any later store, such as
    // one that tells another core the row is ready.
    if (Streamed) _mm_sfence();
}

void float_row_to_offset16_avx2(const float* source, uint16_t* target, int width) {
    float_row_to_offset16_avx2_stores<false>(source, target, width);
}

void float_row_to_offset16_avx2_streamed(const float* source, uint16_t* target, int width) {
    float_row_to_offset16_avx2_stores<true>(source, target, width);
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
template <bool Streamed>
__attribute__((target("avx512f"))) void float_row_to_offset16_avx512_stores(const float* source,
                                                                            uint16_t* target,
                                                                            int width) {
    const __m512 top = _mm512_set1_ps(32767.0f);
    const __m512 bottom = _mm512_set1_ps(-32767.0f);
    const __m512 offset = _mm512_set1_ps(32768.0f);
    int x = Streamed ? aligned_head(target, width) : 0;
    float_row_to_offset16_portable(source, target, x);
    for (; x + 16 <= width; x += 16) {
        __m512 a = _mm512_loadu_ps(source + x);
        a = _mm512_add_ps(_mm512_max_ps(_mm512_min_ps(a, top), bottom), offset);
        // The narrowing keeps the lanes in order, so no permute follows. Its result is 32 bytes,
        // which is why the 32-byte alignment of the head is enough here too.
        store_row_part<Streamed>(target + x, _mm512_cvtusepi32_epi16(_mm512_cvttps_epi32(a)));
    }
    float_row_to_offset16_portable(source + x, target + x, width - x);
    if (Streamed) _mm_sfence();
}

void float_row_to_offset16_avx512(const float* source, uint16_t* target, int width) {
    float_row_to_offset16_avx512_stores<false>(source, target, width);
}

void float_row_to_offset16_avx512_streamed(const float* source, uint16_t* target, int width) {
    float_row_to_offset16_avx512_stores<true>(source, target, width);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void float_row_to_offset16(const float* source, uint16_t* target, int width) {
    // Widest path first: a CPU with AVX-512 also passes the AVX2 test below, which would otherwise
    // win.
    if (cpu_runs_avx512f()) return float_row_to_offset16_avx512(source, target, width);
    if (cpu_runs_avx2()) return float_row_to_offset16_avx2(source, target, width);
    float_row_to_offset16_portable(source, target, width);
}

void float_row_to_offset16_streamed(const float* source, uint16_t* target, int width) {
    if (cpu_runs_avx512f()) return float_row_to_offset16_avx512_streamed(source, target, width);
    if (cpu_runs_avx2()) return float_row_to_offset16_avx2_streamed(source, target, width);
    float_row_to_offset16_portable(source, target, width);
}

// The subtraction is done in 32 bits so that it can go negative: 0 gives -32768, 32768 gives 0 and
// 65535 gives 32767. Float holds all of these exactly.
void offset16_row_to_float_portable(const uint16_t* source, float* target, int width) {
    for (int x = 0; x < width; ++x)
        target[x] = static_cast<float>(static_cast<int32_t>(source[x]) - 32768);
}

template <bool Streamed>
__attribute__((target("avx2"))) void offset16_row_to_float_avx2_stores(const uint16_t* source,
                                                                       float* target, int width) {
    const __m256i offset = _mm256_set1_epi32(32768);
    // The head is counted in floats of the target, at most 7; the 16-bit source is loaded
    // unaligned.
    int x = Streamed ? aligned_head(target, width) : 0;
    offset16_row_to_float_portable(source, target, x);
    for (; x + 16 <= width; x += 16) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x + 8));
        // Zero extension keeps samples from 32768 up positive; sign extension would shift them
        // down by 65536.
        const __m256i a = _mm256_sub_epi32(_mm256_cvtepu16_epi32(lo), offset);
        const __m256i b = _mm256_sub_epi32(_mm256_cvtepu16_epi32(hi), offset);
        store_row_part<Streamed>(target + x, _mm256_cvtepi32_ps(a));
        // Sixteen floats take two stores. The second lies 32 bytes after the first, so it is
        // aligned whenever the first is.
        store_row_part<Streamed>(target + x + 8, _mm256_cvtepi32_ps(b));
    }
    offset16_row_to_float_portable(source + x, target + x, width - x);
    if (Streamed) _mm_sfence();
}

void offset16_row_to_float_avx2(const uint16_t* source, float* target, int width) {
    offset16_row_to_float_avx2_stores<false>(source, target, width);
}

void offset16_row_to_float_avx2_streamed(const uint16_t* source, float* target, int width) {
    offset16_row_to_float_avx2_stores<true>(source, target, width);
}

void offset16_row_to_float(const uint16_t* source, float* target, int width) {
    // There is no AVX-512 form in this direction, so AVX2 is the widest choice.
    if (cpu_runs_avx2()) return offset16_row_to_float_avx2(source, target, width);
    offset16_row_to_float_portable(source, target, width);
}

void offset16_row_to_float_streamed(const uint16_t* source, float* target, int width) {
    if (cpu_runs_avx2()) return offset16_row_to_float_avx2_streamed(source, target, width);
    offset16_row_to_float_portable(source, target, width);
}
