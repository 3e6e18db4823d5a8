#include "halve_image_offset_avx2.h"

#include <immintrin.h>

#include <vector>

#include "box_ring.h"
#include "halving_rows.h"

namespace {

// A window holds nine samples, each converted as s - 32768; rows outside
// the image are rows of 32768 (converted: 0).
constexpr int32_t kWindowOffset = 9 * 32768;
constexpr uint16_t kZeroSample = 0x8000;

// Raw three-row column sums for the smoothed rows 2 j (rows a, b, c) and
// 2 j + 1 (rows b, c, d), even columns 2 i and odd columns 2 i + 1 apart,
// at index i.
struct ColumnSums {
    std::vector<int32_t> upperEven, upperOdd, lowerEven, lowerOdd;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load_samples(const uint16_t* row, int x) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load_sums(const int32_t* sums) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void store_sums(std::vector<int32_t>& v, int i,
                                                                    __m256i sums) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v.data() + i), sums);
}

[[gnu::target("avx2")]] void column_sums(const uint16_t* a, const uint16_t* b, const uint16_t* c,
                                         const uint16_t* d, int width, ColumnSums& s) {
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i va = load_samples(a, x), vb = load_samples(b, x),
                      vc = load_samples(c, x), vd = load_samples(d, x);
        const __m256i middleEven =
            _mm256_add_epi32(_mm256_and_si256(vb, low), _mm256_and_si256(vc, low));
        const __m256i middleOdd = _mm256_add_epi32(_mm256_srli_epi32(vb, 16), _mm256_srli_epi32(vc, 16));
        const int i = x / 2;
        store_sums(s.upperEven, i, _mm256_add_epi32(_mm256_and_si256(va, low), middleEven));
        store_sums(s.upperOdd, i, _mm256_add_epi32(_mm256_srli_epi32(va, 16), middleOdd));
        store_sums(s.lowerEven, i, _mm256_add_epi32(middleEven, _mm256_and_si256(vd, low)));
        store_sums(s.lowerOdd, i, _mm256_add_epi32(middleOdd, _mm256_srli_epi32(vd, 16)));
    }
    for (; x < width; ++x) {
        const int32_t middle = int32_t{b[x]} + c[x];
        const int i = x / 2;
        (x % 2 == 0 ? s.upperEven : s.upperOdd)[i] = a[x] + middle;
        (x % 2 == 0 ? s.lowerEven : s.lowerOdd)[i] = middle + d[x];
    }
}

// The converted window sums at columns 2 j and 2 j + 1 from one half's
// column sums; the end columns stay 0, as the ring's window rows do.
inline int32_t even_window(const int32_t* even, const int32_t* odd, int j) {
    return j == 0 ? 0 : odd[j - 1] + even[j] + odd[j] - kWindowOffset;
}

inline int32_t odd_window(const int32_t* even, const int32_t* odd, int j, int width) {
    return 2 * j + 1 == width - 1 ? 0 : even[j] + odd[j] + even[j + 1] - kWindowOffset;
}

// Element j of the halved row: each window sum times the weight, then
// 0.25 x (((upper even + upper odd) + lower even) + lower odd).
inline float halved(const ColumnSums& s, int j, int width) {
    const float w = box_ring::mean_weight<3>();
    const float ue = static_cast<float>(even_window(s.upperEven.data(), s.upperOdd.data(), j)) * w;
    const float uo =
        static_cast<float>(odd_window(s.upperEven.data(), s.upperOdd.data(), j, width)) * w;
    const float le = static_cast<float>(even_window(s.lowerEven.data(), s.lowerOdd.data(), j)) * w;
    const float lo =
        static_cast<float>(odd_window(s.lowerEven.data(), s.lowerOdd.data(), j, width)) * w;
    return 0.25f * (((ue + uo) + le) + lo);
}

// Windows at columns 2 j and 2 j + 1 for eight j from one half's column sums,
// as floats times w.
[[gnu::target("avx2"), gnu::always_inline]] inline void scaled_windows(const int32_t* even,
                                                                        const int32_t* odd, int j,
                                                                        __m256 w, __m256& e,
                                                                        __m256& o) {
    const __m256i offset = _mm256_set1_epi32(kWindowOffset);
    const __m256i centre = _mm256_add_epi32(load_sums(even + j), load_sums(odd + j));
    const __m256i evenSums = _mm256_add_epi32(load_sums(odd + j - 1), centre);
    const __m256i oddSums = _mm256_add_epi32(centre, load_sums(even + j + 1));
    e = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(evenSums, offset)), w);
    o = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(oddSums, offset)), w);
}

// One halved row; eight elements at a time where no end column is met.
[[gnu::target("avx2")]] void halve_row(const ColumnSums& s, int width, float* target) {
    const int halfCols = width / 2;
    const __m256 w = _mm256_set1_ps(box_ring::mean_weight<3>());
    const __m256 quarter = _mm256_set1_ps(0.25f);
    target[0] = halved(s, 0, width);
    int j = 1;
    for (; 2 * j + 16 < width; j += 8) {
        __m256 ue, uo, le, lo;
        scaled_windows(s.upperEven.data(), s.upperOdd.data(), j, w, ue, uo);
        scaled_windows(s.lowerEven.data(), s.lowerOdd.data(), j, w, le, lo);
        const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(ue, uo), le), lo);
        _mm256_storeu_ps(target + j, _mm256_mul_ps(quarter, sum));
    }
    for (; j < halfCols; ++j) target[j] = halved(s, j, width);
}

}  // namespace

void halveOffsetSamplesAvx2(const uint16_t* samples, int width, int height, Matrix<float>& level1) {
    if (height / 2 == 0 || width / 2 == 0) return;
    const size_t half = static_cast<size_t>(width + 1) / 2;
    ColumnSums sums{std::vector<int32_t>(half), std::vector<int32_t>(half),
                    std::vector<int32_t>(half), std::vector<int32_t>(half)};
    const std::vector<uint16_t> zero(static_cast<size_t>(width), kZeroSample);
    forEachHalvingRow(samples, width, height, zero.data(),
                      [&](int j, const uint16_t* r0, const uint16_t* r1, const uint16_t* r2,
                          const uint16_t* r3) {
                          column_sums(r0, r1, r2, r3, width, sums);
                          halve_row(sums, width, level1[j]);
                      });
}
