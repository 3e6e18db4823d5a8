/*
 * Does the class-restricted mean in sixteen lanes, with a mask register choosing the neighbours
 * that count, and leaves the remaining columns to the plain row.
 */
#include <immintrin.h>

#include "class_smooth_rows.h"

namespace {

// The mean row sixteen pixels at a time, each neighbour a masked add; the
// last few pixels by the plain row.
void meanRowAvx512(const float* up, const float* mid, const float* down, const int32_t* cUp,
                   const int32_t* cMid, const int32_t* cDown, const float* n, int from, int to,
                   float* result) {
    const float* rows[3] = {up, mid, down};
    const int32_t* classes[3] = {cUp, cMid, cDown};
    int x = from;
    for (; x + 15 <= to; x += 16) {
        const __m512i c = _mm512_loadu_si512(cMid + x);
        __m512 sum = _mm512_loadu_ps(mid + x);
        for (int dy = 0; dy < 3; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dy == 1 && dx == 0) continue;
                const __mmask16 same =
                    _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(classes[dy] + x + dx), c);
                // Lanes whose mask bit is clear keep the first argument, the old sum, so no
                // separate blend is needed.
                sum = _mm512_mask_add_ps(sum, same, sum, _mm512_loadu_ps(rows[dy] + x + dx));
            }
        }
        _mm512_storeu_ps(result + x, _mm512_div_ps(sum, _mm512_loadu_ps(n + x)));
    }
    // Continues at the first column not yet done: from 1 to 40 that is 33. In a row too short for
    // one block x is still `from`, and the plain row does it all.
    class_smooth_rows::meanRow(up, mid, down, cUp, cMid, cDown, n, x, to, result);
}

}  // namespace

const class_smooth_rows::Kernels class_smooth_rows::kAvx512 = {
    class_smooth_rows::classRow, class_smooth_rows::countRow, meanRowAvx512};
