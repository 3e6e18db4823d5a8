/*
 * Cuts a row-major block into tiles of at most 8 x 8 and writes each one to its mirrored place.
 * transpose_block trims the tiles at the right and bottom edges, and transpose_tile picks an SSE
 * kernel or the scalar loop for each. dst is written while src is still being read, so neither may
 * reach into the other.
 */
#include "matrix_transpose.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

constexpr int kTile = 8;

// Copies the h x w tile at src (row stride srcStride) transposed to dst (row
// stride dstStride): src[i][j] goes to dst[j][i].
template <typename T>
void transpose_tile_scalar(const T* src, int srcStride, T* dst, int dstStride, int h, int w) {
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) dst[j * dstStride + i] = src[i * srcStride + j];
}

#if defined(__SSE2__)
// Full 8 x 8 tile of 4-byte elements as four 4 x 4 register transposes.
void transpose_tile8_4byte(const void* srcBytes, int srcStride, void* dstBytes, int dstStride) {
    // float serves here as a 4-byte carrier: loads, shuffles and stores do no arithmetic, so int
    // elements pass through with their bits unchanged.
    const float* src = static_cast<const float*>(srcBytes);
    float* dst = static_cast<float*>(dstBytes);
    for (int bi = 0; bi < kTile; bi += 4)
        for (int bj = 0; bj < kTile; bj += 4) {
            const float* s = src + bi * srcStride + bj;
            __m128 r0 = _mm_loadu_ps(s);
            __m128 r1 = _mm_loadu_ps(s + srcStride);
            __m128 r2 = _mm_loadu_ps(s + 2 * srcStride);
            __m128 r3 = _mm_loadu_ps(s + 3 * srcStride);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            // The 4 x 4 block at (bi, bj) lands at (bj, bi). After the transpose r1 holds source
            // column bj + 1, so it becomes the second destination row.
            float* d = dst + bj * dstStride + bi;
            _mm_storeu_ps(d, r0);
            _mm_storeu_ps(d + dstStride, r1);
            _mm_storeu_ps(d + 2 * dstStride, r2);
            _mm_storeu_ps(d + 3 * dstStride, r3);
        }
}

// Full 8 x 8 tile of 8-byte elements as sixteen 2 x 2 register transposes.
void transpose_tile8_8byte(const void* srcBytes, int srcStride, void* dstBytes, int dstStride) {
    const double* src = static_cast<const double*>(srcBytes);
    double* dst = static_cast<double*>(dstBytes);
    for (int bi = 0; bi < kTile; bi += 2)
        for (int bj = 0; bj < kTile; bj += 2) {
            const double* s = src + bi * srcStride + bj;
            const __m128d r0 = _mm_loadu_pd(s);
            const __m128d r1 = _mm_loadu_pd(s + srcStride);
            double* d = dst + bj * dstStride + bi;
            _mm_storeu_pd(d, _mm_unpacklo_pd(r0, r1));
            _mm_storeu_pd(d + dstStride, _mm_unpackhi_pd(r0, r1));
        }
}
#endif

template <typename T>
void transpose_tile(const T* src, int srcStride, T* dst, int dstStride, int h, int w) {
#if defined(__SSE2__)
    // The SSE kernels read and write a full 64 elements, so a trimmed edge tile must take the
    // scalar loop.
    if (h == kTile && w == kTile) {
        if constexpr (sizeof(T) == 4) return transpose_tile8_4byte(src, srcStride, dst, dstStride);
        if constexpr (sizeof(T) == 8) return transpose_tile8_8byte(src, srcStride, dst, dstStride);
    }
#endif
    transpose_tile_scalar(src, srcStride, dst, dstStride, h, w);
}

}  // namespace

template <typename T>
void transpose_block(const T* src, int rows, int cols, T* dst) {
    for (int i0 = 0; i0 < rows; i0 += kTile) {
        const int h = std::min(kTile, rows - i0);
        for (int j0 = 0; j0 < cols; j0 += kTile) {
            const int w = std::min(kTile, cols - j0);
            // For rows = 10 and cols = 12 the tile at i0 = 8, j0 = 8 has h = 2 and w = 4; it is
            // read from offset 104 and written from offset 88.
            transpose_tile(src + i0 * cols + j0, cols, dst + j0 * rows + i0, rows, h, w);
        }
    }
}

// The template body is defined here, so another element type links only with its own line below.
template void transpose_block(const double*, int, int, double*);
template void transpose_block(const float*, int, int, float*);
template void transpose_block(const unsigned char*, int, int, unsigned char*);
template void transpose_block(const int*, int, int, int*);
template void transpose_block(const short*, int, int, short*);
template void transpose_block(const unsigned short*, int, int, unsigned short*);
