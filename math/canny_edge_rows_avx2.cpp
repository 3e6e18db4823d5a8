// Compiled with AVX2 enabled; called only where the processor has it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "canny_edge_rows.h"

void edge_row_streamed_avx2(const std::uint8_t* cells, int cols, std::uint8_t edge, float* out) {
    int x = 0;
    // Scalar up to the first 32-byte boundary of out (floats are 4-aligned).
    while (x < cols && (reinterpret_cast<std::uintptr_t>(out + x) & 31) != 0) {
        out[x] = cells[x] == edge ? 255.0f : 0.0f;
        ++x;
    }
    const __m256i edges = _mm256_set1_epi32(edge);
    const __m256 white = _mm256_set1_ps(255.0f);
    for (; x + 8 <= cols; x += 8) {
        std::int64_t eight;
        std::memcpy(&eight, cells + x, sizeof eight);
        const __m256i wide = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight));
        const __m256 isEdge = _mm256_castsi256_ps(_mm256_cmpeq_epi32(wide, edges));
        _mm256_stream_ps(out + x, _mm256_and_ps(isEdge, white));
    }
    for (; x < cols; ++x) out[x] = cells[x] == edge ? 255.0f : 0.0f;
}

void edge_rows_streamed_fence_avx2() { _mm_sfence(); }
