#include "block_means.h"

#include <immintrin.h>

#include "cpu_features.h"

namespace {

// The sum of the block's samples less f*f*32768 is the sum of the signed
// values; it fits int32_t for these factors.
template <int Factor>
void offset_means_portable(const uint16_t* const rows[Factor], uint16_t* target, int width) {
    constexpr int32_t area = Factor * Factor;
    constexpr int32_t bias = area * 32768;
    for (int x = 0; x < width; ++x) {
        int32_t sum = 0;
        for (int r = 0; r < Factor; ++r) {
            for (int k = 0; k < Factor; ++k) sum += rows[r][x * Factor + k];
        }
        target[x] = static_cast<uint16_t>((sum - bias) / area + 32768);
    }
}

// Signed values as words (v ^ 0x8000 = v - 32768), their adjacent pairs
// summed into 32-bit elements.
__attribute__((target("avx2"))) inline __m256i signed_pair_sums(const uint16_t* samples) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
    return _mm256_madd_epi16(_mm256_xor_si256(words, _mm256_set1_epi16(-32768)),
                             _mm256_set1_epi16(1));
}

// sum / 2^shift rounded toward zero, per element.
template <int Shift>
__attribute__((target("avx2"))) inline __m256i divided_toward_zero(__m256i sum) {
    const __m256i negativeBias =
        _mm256_and_si256(_mm256_srai_epi32(sum, 31), _mm256_set1_epi32((1 << Shift) - 1));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, negativeBias), Shift);
}

}  // namespace

void offset_means2_row_portable(const uint16_t* const rows[2], uint16_t* target, int width) {
    offset_means_portable<2>(rows, target, width);
}

// Element e of a 2-row pair sum is output e of its 8; the packs then give
// [0..3 8..11 | 4..7 12..15], put in order by the 64-bit permute.
__attribute__((target("avx2"))) void offset_means2_row_avx2(const uint16_t* const rows[2],
                                                            uint16_t* target, int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const int column = 2 * x;
        const __m256i first = _mm256_add_epi32(signed_pair_sums(rows[0] + column),
                                               signed_pair_sums(rows[1] + column));
        const __m256i second = _mm256_add_epi32(signed_pair_sums(rows[0] + column + 16),
                                                signed_pair_sums(rows[1] + column + 16));
        const __m256i packed =
            _mm256_packs_epi32(divided_toward_zero<2>(first), divided_toward_zero<2>(second));
        const __m256i ordered = _mm256_permute4x64_epi64(packed, 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x),
                            _mm256_xor_si256(ordered, _mm256_set1_epi16(-32768)));
    }
    const uint16_t* const rest[2] = {rows[0] + 2 * x, rows[1] + 2 * x};
    offset_means_portable<2>(rest, target + x, width - x);
}

void offset_means4_row_portable(const uint16_t* const rows[4], uint16_t* target, int width) {
    offset_means_portable<4>(rows, target, width);
}

namespace {

// The block sums of 8 outputs from 32 columns of the 4 rows, in the element
// order [0 1 4 5 | 2 3 6 7] of the in-lane horizontal add.
__attribute__((target("avx2"))) inline __m256i block_sums4(const uint16_t* const rows[4],
                                                           int column) {
    __m256i low = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    for (int r = 0; r < 4; ++r) {
        low = _mm256_add_epi32(low, signed_pair_sums(rows[r] + column));
        high = _mm256_add_epi32(high, signed_pair_sums(rows[r] + column + 16));
    }
    return _mm256_hadd_epi32(low, high);
}

}  // namespace

// After the packs the 32-bit units hold outputs [01 45 89 1213 | 23 67 1011
// 1415]; the 32-bit permute puts them in order.
__attribute__((target("avx2"))) void offset_means4_row_avx2(const uint16_t* const rows[4],
                                                            uint16_t* target, int width) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i first = divided_toward_zero<4>(block_sums4(rows, 4 * x));
        const __m256i second = divided_toward_zero<4>(block_sums4(rows, 4 * x + 32));
        const __m256i ordered =
            _mm256_permutevar8x32_epi32(_mm256_packs_epi32(first, second), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x),
                            _mm256_xor_si256(ordered, _mm256_set1_epi16(-32768)));
    }
    const uint16_t* const rest[4] = {rows[0] + 4 * x, rows[1] + 4 * x, rows[2] + 4 * x,
                                     rows[3] + 4 * x};
    offset_means_portable<4>(rest, target + x, width - x);
}

void offset_means2_row(const uint16_t* const rows[2], uint16_t* target, int width) {
    if (cpu_runs_avx2()) return offset_means2_row_avx2(rows, target, width);
    offset_means2_row_portable(rows, target, width);
}

void offset_means4_row(const uint16_t* const rows[4], uint16_t* target, int width) {
    if (cpu_runs_avx2()) return offset_means4_row_avx2(rows, target, width);
    offset_means4_row_portable(rows, target, width);
}
