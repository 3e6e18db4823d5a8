#include "halve_image.h"

#include <xmmintrin.h>

#include <vector>

#include "box_ring.h"
#include "filter_support.h"
#include "invariant.h"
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

// Row j of dst from smoothed rows 2 j and 2 j + 1, each element as the
// ring's mean ((first + second) + third) x weight, then halved as
// 0.25 x (((upper even + upper odd) + lower even) + lower odd).
[[gnu::always_inline]] inline void halve_mean_rows(MeanRows upper, MeanRows lower,
                                                   float* __restrict target, int halfCols) {
    const float w = box_ring::mean_weight<3>();
    const float* __restrict u0 = upper.first;
    const float* __restrict u1 = upper.second;
    const float* __restrict u2 = upper.third;
    const float* __restrict l0 = lower.first;
    const float* __restrict l1 = lower.second;
    const float* __restrict l2 = lower.third;
    for (int j = 0; j < halfCols; ++j) {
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
template <class SourceRow>
[[gnu::always_inline]] inline void smooth_and_halve_rows(int rows, int cols, SourceRow sourceRow,
                                                         Matrix<float>& dst) {
    if (rows == 0 || cols == 0) return;
    const int halfCols = dst.cols;
    const size_t stride = static_cast<size_t>(cols);
    std::vector<float> windows(5 * stride, 0.0f);  // four slots by row mod 4, a zero row
    const float* const zero = windows.data() + 4 * stride;
    auto rowOf = [&](int y) -> const float* {
        return y < 0 || y >= rows ? zero : windows.data() + static_cast<size_t>(y & 3) * stride;
    };
    auto emit = [&](int j) {
        halve_mean_rows(mean_rows(2 * j, rowOf), mean_rows(2 * j + 1, rowOf), dst[j], halfCols);
    };
    for (int i = 0; i < rows; ++i) {
        box_ring::window_row<box_ring::Window::Sum, 3>(
            sourceRow(i), windows.data() + static_cast<size_t>(i & 3) * stride, cols);
        if (i >= 2 && i % 2 == 0) emit(i / 2 - 1);
    }
    if (rows >= 2 && rows % 2 == 0) emit(rows / 2 - 1);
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
[[gnu::always_inline]] inline void convert_and_halve(const uint16_t* samples, bool videoFormat,
                                                     Matrix<float>& level0, Matrix<float>& level1) {
    const int cols = level0.cols;
    smooth_and_halve_rows(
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
[[gnu::always_inline]] inline void halve_converted(const uint16_t* samples, int width, int height,
                                                   bool videoFormat, Matrix<float>& level1) {
    std::vector<float> row(static_cast<size_t>(width));
    smooth_and_halve_rows(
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
FILTER_AVX2_DISPATCH(convert_halve,
                     (const uint16_t* samples, bool videoFormat, Matrix<float>& level0,
                      Matrix<float>& level1),
                     (samples, videoFormat, level0, level1), convert_and_halve)
FILTER_AVX2_DISPATCH(halve_samples,
                     (const uint16_t* samples, int width, int height, bool videoFormat,
                      Matrix<float>& level1),
                     (samples, width, height, videoFormat, level1), halve_converted)

}  // namespace

void halveImage(const Matrix<float>& src, Matrix<float>& dst) {
    INVARIANT(&src != &dst);
    require_block(src, "lowPass: image without block");
    dst.resizeKeep(src.rows / 2, src.cols / 2);  // every element is written below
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
    halve_samples(samples, width, height, videoFormat, level1);
}
