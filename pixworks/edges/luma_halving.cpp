#include "luma_halving.h"

#include <immintrin.h>

#include <vector>

#include "box_ring.h"

namespace {

// The luma bytes of 16 samples as 16-bit lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i luma16(const uint16_t* row, int x) {
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)),
                            _mm256_set1_epi16(0xFF));
}

// Sums of three rows' luma bytes per column, for the smoothed rows 2 j
// (rows a, b, c) and 2 j + 1 (rows b, c, d), stored from index 1 on. The
// rows ahead0 and ahead1 (width samples each) are fetched meanwhile, a line
// of each per 32 columns: spread over the loop rather than asked for at
// once, the requests do not queue up behind each other.
[[gnu::target("avx2")]] void column_sums(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                         const uint16_t* d, int width, uint16_t* upper,
                                         uint16_t* lower, const uint16_t* ahead0,
                                         const uint16_t* ahead1) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        if ((x & 31) == 0) {
            _mm_prefetch(reinterpret_cast<const char*>(ahead0 + x), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(ahead1 + x), _MM_HINT_T0);
        }
        const __m256i middle = _mm256_add_epi16(luma16(b, x), luma16(c, x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(upper + 1 + x),
                            _mm256_add_epi16(luma16(a, x), middle));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lower + 1 + x),
                            _mm256_add_epi16(middle, luma16(d, x)));
    }
    for (; x < width; ++x) {
        const int middle = (b[x] & 0xFF) + (c[x] & 0xFF);
        upper[1 + x] = static_cast<uint16_t>((a[x] & 0xFF) + middle);
        lower[1 + x] = static_cast<uint16_t>(middle + (d[x] & 0xFF));
    }
}

// The window sum of smoothed-row column sums at column x (sums stored from
// index 1): the end columns stay 0, as the ring's window rows do.
inline unsigned window_sum(const uint16_t* sums, int x, int width) {
    if (x == 0 || x == width - 1) return 0;
    return unsigned{sums[x]} + sums[x + 1] + sums[x + 2];
}

// Element j of the halved row: each window sum times the weight, then
// 0.25 x (((upper even + upper odd) + lower even) + lower odd).
inline float halved(const uint16_t* upper, const uint16_t* lower, int j, int width) {
    const float w = box_ring::mean_weight<3>();
    const float ue = static_cast<float>(window_sum(upper, 2 * j, width)) * w;
    const float uo = static_cast<float>(window_sum(upper, 2 * j + 1, width)) * w;
    const float le = static_cast<float>(window_sum(lower, 2 * j, width)) * w;
    const float lo = static_cast<float>(window_sum(lower, 2 * j + 1, width)) * w;
    return 0.25f * (((ue + uo) + le) + lo);
}

// Even and odd columns of 16 window sums at column x, as floats times w.
[[gnu::target("avx2"), gnu::always_inline]] inline void scaled_sums(const uint16_t* sums, int x,
                                                                     __m256 w, __m256& even,
                                                                     __m256& odd) {
    const __m256i* at = reinterpret_cast<const __m256i*>(sums + x);
    const __m256i window = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_loadu_si256(at),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + x + 1))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + x + 2)));
    even = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_and_si256(window, _mm256_set1_epi32(0xFFFF))), w);
    odd = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(window, 16)), w);
}

// One halved row; eight elements at a time where no end column is met.
[[gnu::target("avx2")]] void halve_row(const uint16_t* upper, const uint16_t* lower, int width,
                                       float* target) {
    const int halfCols = width / 2;
    if (halfCols == 0) return;
    const __m256 w = _mm256_set1_ps(box_ring::mean_weight<3>());
    const __m256 quarter = _mm256_set1_ps(0.25f);
    target[0] = halved(upper, lower, 0, width);
    int j = 1;
    for (; 2 * j + 16 < width; j += 8) {
        __m256 ue, uo, le, lo;
        scaled_sums(upper, 2 * j, w, ue, uo);
        scaled_sums(lower, 2 * j, w, le, lo);
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(ue, uo), le), lo);
        _mm256_storeu_ps(target + j, _mm256_mul_ps(quarter, sum));
    }
    for (; j < halfCols; ++j) target[j] = halved(upper, lower, j, width);
}

}  // namespace

LumaHalvingRowsAvx2::LumaHalvingRowsAvx2(const uint16_t* samples, int width, int height)
    : upper_(static_cast<size_t>(width) + 2, 0),
      lower_(static_cast<size_t>(width) + 2, 0),
      zero_(static_cast<size_t>(width), 0),
      rows_{samples, width, height, zero_.data()} {}

void LumaHalvingRowsAvx2::row(int j, float* target) {
    const int y = 2 * j;
    // The samples come from memory: the new rows of row j + 2 are fetched now.
    column_sums(rows_(y - 1), rows_(y), rows_(y + 1), rows_(y + 2), rows_.width, upper_.data(),
                lower_.data(), rows_(y + 5), rows_(y + 6));
    halve_row(upper_.data(), lower_.data(), rows_.width, target);
}

void halveLumaSamplesAvx2(const uint16_t* samples, int width, int height, Matrix<float>& level1) {
    if (height / 2 == 0 || width / 2 == 0) return;
    LumaHalvingRowsAvx2 rows(samples, width, height);
    for (int j = 0; j < height / 2; ++j) rows.row(j, level1[j]);
}
