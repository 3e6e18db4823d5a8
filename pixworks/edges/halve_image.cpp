#include "halve_image.h"

#include <immintrin.h>

#include <vector>

#include "box_ring.h"
#include "filter_support.h"
#include "halve_image_offset_avx2.h"
#include "invariant.h"
#include "luma_halving.h"
#include "require_block.h"
#include "sample_conversion.h"

namespace {

// Window sums (box_ring::window_row) of image rows r - 1, r and r + 1 in
// the order the 3 x 3 mean's ring adds them for smoothed row r: by the row
// number mod 3, 1 first, then 2, then 0.
struct MeanRows {
    const float* first;
    const float* second;
    const float* third;
};

template <class RowOf>
[[gnu::always_inline]] inline MeanRows mean_rows(int r, RowOf rowOf) {
    const float* byResidue[3];
    for (int y = r - 1; y <= r + 1; ++y) byResidue[((y % 3) + 3) % 3] = rowOf(y);
    return MeanRows{byResidue[1], byResidue[2], byResidue[0]};
}

// ((a + b) + c) x w for eight elements.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 mean8(const float* a, const float* b, const float* c,
                                            __m256 w) {
    return _mm256_mul_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)), _mm256_loadu_ps(c)),
        w);
}

// Eight elements of halve_mean_rows from 16 columns at x, with the same
// operations: the pair sums upper even + upper odd by hadd, then lower even
// and lower odd added one after the other. Only for finite values: a sum
// of two NaNs may keep the other one's payload.
[[gnu::target("avx2"), gnu::always_inline]] inline void halve_mean8(const MeanRows& upper, const MeanRows& lower,
                                                int x, float* target) {
    const __m256 w = _mm256_set1_ps(box_ring::mean_weight<3>());
    const __m256 ua = mean8(upper.first + x, upper.second + x, upper.third + x, w);
    const __m256 ub = mean8(upper.first + x + 8, upper.second + x + 8, upper.third + x + 8, w);
    const __m256 la = mean8(lower.first + x, lower.second + x, lower.third + x, w);
    const __m256 lb = mean8(lower.first + x + 8, lower.second + x + 8, lower.third + x + 8, w);
    // Elements in the order 0 1 4 5 2 3 6 7 until the last permute.
    const __m256 pairs = _mm256_hadd_ps(ua, ub);
    const __m256 even = _mm256_shuffle_ps(la, lb, 0x88), odd = _mm256_shuffle_ps(la, lb, 0xDD);
    const __m256 sum = _mm256_add_ps(_mm256_add_ps(pairs, even), odd);
    const __m256 halved = _mm256_mul_ps(_mm256_set1_ps(0.25f), sum);
    _mm256_storeu_ps(target, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(halved), 0xD8)));
}

// True when one of the n values is NaN.
[[gnu::target("avx2")]] bool holds_nan_avx2(const float* values, int n) {
    __m256 unordered = _mm256_setzero_ps();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 v = _mm256_loadu_ps(values + k);
        unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    }
    bool found = _mm256_movemask_ps(unordered) != 0;
    for (; k < n; ++k) found |= values[k] != values[k];
    return found;
}

// The first halfCols rounded down to eight of a halved row; their count.
[[gnu::target("avx2")]] int halve_mean_row8(const MeanRows& upper, const MeanRows& lower,
                                            float* target, int halfCols) {
    int j = 0;
    for (; j + 8 <= halfCols; j += 8) halve_mean8(upper, lower, 2 * j, target + j);
    return j;
}

// Row j of dst from smoothed rows 2 j and 2 j + 1, each element as the
// ring's mean ((first + second) + third) x weight, then halved as
// 0.25 x (((upper even + upper odd) + lower even) + lower odd). With
// `Vector` (AVX2 builds, finite values only) eight elements at a time.
template <bool Vector = false>
[[gnu::always_inline]] inline void halve_mean_rows(MeanRows upper, MeanRows lower,
                                                   float* __restrict target, int halfCols) {
    const float w = box_ring::mean_weight<3>();
    const float* __restrict u0 = upper.first;
    const float* __restrict u1 = upper.second;
    const float* __restrict u2 = upper.third;
    const float* __restrict l0 = lower.first;
    const float* __restrict l1 = lower.second;
    const float* __restrict l2 = lower.third;
    int j = 0;
    if constexpr (Vector) j = halve_mean_row8(upper, lower, target, halfCols);
    for (; j < halfCols; ++j) {
        const int e = 2 * j, o = 2 * j + 1;
        const float ue = ((u0[e] + u1[e]) + u2[e]) * w, uo = ((u0[o] + u1[o]) + u2[o]) * w;
        const float le = ((l0[e] + l1[e]) + l2[e]) * w, lo = ((l0[o] + l1[o]) + l2[o]) * w;
        target[j] = 0.25f * (((ue + uo) + le) + lo);
    }
}

// The rows x cols image with row i sourceRow(i) (asked for in turn, each
// once), smoothed by the 3 x 3 mean (lowPass of size 3: rows outside are
// zero rows, the end columns of each window row stay 0) and halved into
// dst, with the mean's own order of additions. The window sums of four
// rows are kept, so each dst row is made in one go once row 2 j + 2 is in.
// Returns true when a dst element is NaN (looked for only with `FindNaN`).
template <bool Vector = false, bool FindNaN = false, class SourceRow>
[[gnu::always_inline]] inline bool smooth_and_halve_rows(int rows, int cols, SourceRow sourceRow,
                                                         Matrix<float>& dst) {
    if (rows == 0 || cols == 0) return false;
    const int halfCols = dst.cols;
    const size_t stride = static_cast<size_t>(cols);
    std::vector<float> windows(5 * stride, 0.0f);  // four slots by row mod 4, a zero row
    const float* const zero = windows.data() + 4 * stride;
    auto rowOf = [&](int y) -> const float* {
        return y < 0 || y >= rows ? zero : windows.data() + static_cast<size_t>(y & 3) * stride;
    };
    bool nan = false;
    auto emit = [&](int j) {
        halve_mean_rows<Vector>(mean_rows(2 * j, rowOf), mean_rows(2 * j + 1, rowOf), dst[j],
                                halfCols);
        if constexpr (FindNaN) {
            nan |= holds_nan_avx2(dst[j], halfCols);
        }
    };
    for (int i = 0; i < rows; ++i) {
        box_ring::window_row<box_ring::Window::Sum, 3>(
            sourceRow(i), windows.data() + static_cast<size_t>(i & 3) * stride, cols);
        if (i >= 2 && i % 2 == 0) emit(i / 2 - 1);
    }
    if (rows >= 2 && rows % 2 == 0) emit(rows / 2 - 1);
    return nan;
}

[[gnu::always_inline]] inline void smooth_and_halve(const Matrix<float>& src, Matrix<float>& dst) {
    smooth_and_halve_rows(src.rows, src.cols, [&](int i) -> const float* { return src[i]; }, dst);
}

// Fetches a row of samples ahead of its conversion.
[[gnu::always_inline]] inline void prefetch_row(const uint16_t* row, int width) {
    for (int x = 0; x < width; x += 32)
        _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
}

// Each sample row converted into level0 just before the ring takes it.
// Converted samples are finite: `Vector` halves eight at a time.
template <bool Vector>
[[gnu::always_inline]] inline void convert_and_halve(const uint16_t* samples, bool videoFormat,
                                                     Matrix<float>& level0, Matrix<float>& level1) {
    const int cols = level0.cols;
    smooth_and_halve_rows<Vector>(
        level0.rows, cols,
        [&](int i) -> const float* {
            const uint16_t* source = samples + static_cast<size_t>(i) * cols;
            if (i + 2 < level0.rows) prefetch_row(source + 2 * static_cast<size_t>(cols), cols);
            convertSampleRow(source, cols, videoFormat, level0[i]);
            return level0[i];
        },
        level1);
}

// The same with each sample row converted into one scratch row: the
// converted frame is never held.
template <bool Vector>
[[gnu::always_inline]] inline void halve_converted(const uint16_t* samples, int width, int height,
                                                   bool videoFormat, Matrix<float>& level1) {
    std::vector<float> row(static_cast<size_t>(width));
    smooth_and_halve_rows<Vector>(
        height, width,
        [&](int i) -> const float* {
            const uint16_t* source = samples + static_cast<size_t>(i) * width;
            // The samples come from memory: the row two ahead is fetched now.
            if (i + 2 < height) prefetch_row(source + 2 * static_cast<size_t>(width), width);
            convertSampleRow(source, width, videoFormat, row.data());
            return row.data();
        },
        level1);
}

FILTER_AVX2_DISPATCH(smooth_halve, (const Matrix<float>& src, Matrix<float>& dst), (src, dst),
                     smooth_and_halve)

// smooth_and_halve eight elements at a time; true when an element is NaN.
// A NaN anywhere in an element's sums reaches the element, so without one
// every element met only the plain form's operations on numbers.
[[gnu::target("avx2")]] bool smooth_halve_vector_avx2(const Matrix<float>& src, Matrix<float>& dst) {
    return smooth_and_halve_rows<true, true>(
        src.rows, src.cols, [&](int i) -> const float* { return src[i]; }, dst);
}
FILTER_AVX2_VECTOR_DISPATCH(convert_halve,
                            (const uint16_t* samples, bool videoFormat, Matrix<float>& level0,
                             Matrix<float>& level1),
                            (samples, videoFormat, level0, level1), convert_and_halve)
FILTER_AVX2_VECTOR_DISPATCH(halve_samples,
                            (const uint16_t* samples, int width, int height, bool videoFormat,
                             Matrix<float>& level1),
                            (samples, width, height, videoFormat, level1), halve_converted)

// level2 of the luma halving's rows, each halved again as it comes: the
// rows are finite, so eight elements at a time with no NaN to look for.
[[gnu::target("avx2")]] void halve_luma_twice_avx2(const uint16_t* samples, int width, int height,
                                                   Matrix<float>& level2) {
    LumaHalvingRowsAvx2 rows(samples, width, height);
    std::vector<float> row(static_cast<size_t>(width / 2));
    smooth_and_halve_rows<true>(
        height / 2, width / 2,
        [&](int i) -> const float* {
            rows.row(i, row.data());
            return row.data();
        },
        level2);
}

}  // namespace

void halveImage(const Matrix<float>& src, Matrix<float>& dst) {
    INVARIANT(&src != &dst);
    require_block(src, "lowPass: image without block");
    dst.resizeKeep(src.rows / 2, src.cols / 2);  // every element is written below
    // Two NaNs meeting keep the payload the plain form's code puts first:
    // with a NaN, the plain form again.
    if (cpu_has_avx2() && !smooth_halve_vector_avx2(src, dst)) return;
    smooth_halve(src, dst);
}

void convertAndHalveSamples(const uint16_t* samples, int width, int height, bool videoFormat,
                            Matrix<float>& level0, Matrix<float>& level1) {
    INVARIANT(&level0 != &level1);
    level0.resizeKeep(height, width);  // every element of both is written below
    level1.resizeKeep(height / 2, width / 2);
    convert_halve(samples, videoFormat, level0, level1);
}

void halveSamples(const uint16_t* samples, int width, int height, bool videoFormat,
                  Matrix<float>& level1) {
    level1.resizeKeep(height / 2, width / 2);  // every element is written below
    if (cpu_has_avx2()) {
        if (videoFormat)
            halveLumaSamplesAvx2(samples, width, height, level1);
        else
            halveOffsetSamplesAvx2(samples, width, height, level1);
        return;
    }
    halve_samples(samples, width, height, videoFormat, level1);
}

void halveSamplesTwice(const uint16_t* samples, int width, int height, bool videoFormat,
                       Matrix<float>& level1, Matrix<float>& level2) {
    INVARIANT(&level1 != &level2);
    if (videoFormat && cpu_has_avx2() && height / 2 > 0 && width / 2 > 0) {
        level1.resizeKeep(0, 0);
        level2.resizeKeep(height / 4, width / 4);  // every element is written below
        halve_luma_twice_avx2(samples, width, height, level2);
        return;
    }
    halveSamples(samples, width, height, videoFormat, level1);
    halveImage(level1, level2);
}
