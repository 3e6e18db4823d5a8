/*
 * Averages each pixel with its same-class neighbours in eight lanes, adding in the plain row's
 * order so that vector and leftover columns round alike.
 */
#include <immintrin.h>

#include "class_smooth_rows.h"

namespace {

// The mean row eight pixels at a time; the last few pixels by the plain row.
void meanRowAvx2(const float* up, const float* mid, const float* down, const int32_t* cUp,
                 const int32_t* cMid, const int32_t* cDown, const float* n, int from, int to,
                 float* result) {
    const float* rows[3] = {up, mid, down};
    const int32_t* classes[3] = {cUp, cMid, cDown};
    int x = from;
    // `to` is inclusive: from 1 to 20 the blocks start at 1 and 9, and 17 .. 20 are left over. The
    // neighbour loads reach columns x - 1 and x + 8, so a column must exist on either side of the
    // range.
    for (; x + 7 <= to; x += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cMid + x));
        __m256 sum = _mm256_loadu_ps(mid + x);
        for (int dy = 0; dy < 3; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dy == 1 && dx == 0) continue;
                const __m256i other =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(classes[dy] + x + dx));
                const __m256 same = _mm256_castsi256_ps(_mm256_cmpeq_epi32(other, c));
                const __m256 added = _mm256_add_ps(sum, _mm256_loadu_ps(rows[dy] + x + dx));
                // Equal classes give lanes of all ones, whose sign bit makes the blend take
                // `added`.
                sum = _mm256_blendv_ps(sum, added, same);
            }
        }
        _mm256_storeu_ps(result + x, _mm256_div_ps(sum, _mm256_loadu_ps(n + x)));
    }
    class_smooth_rows::meanRow(up, mid, down, cUp, cMid, cDown, n, x, to, result);
}

}  // namespace

const class_smooth_rows::Kernels class_smooth_rows::kAvx2 = {
    class_smooth_rows::classRow, class_smooth_rows::countRow, meanRowAvx2};
