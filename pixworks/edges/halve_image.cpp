#include "halve_image.h"

#include <vector>

#include "box_ring.h"
#include "filter_support.h"
#include "invariant.h"
#include "require_block.h"
#include "sample_conversion.h"

namespace {

// Row i of dst from smoothed rows 2 i and 2 i + 1.
[[gnu::always_inline]] inline void halve_rows(const float* __restrict upper,
                                              const float* __restrict lower,
                                              float* __restrict target, int cols) {
    for (int j = 0; j < cols; ++j)
        target[j] = 0.25f * (upper[2 * j] + upper[2 * j + 1] + lower[2 * j] + lower[2 * j + 1]);
}

// The rows x cols image with row i sourceRow(i), smoothed and halved into
// dst: the smoothed rows come from the 3 x 3 mean's ring two at a time;
// when row 2 i + 2 is asked for, rows 2 i and 2 i + 1 are complete.
template <class SourceRow>
[[gnu::always_inline]] inline void smooth_and_halve_rows(int rows, int cols, SourceRow sourceRow,
                                                         Matrix<float>& dst) {
    const int halfCols = dst.cols;
    std::vector<float> pair(2 * static_cast<size_t>(cols));
    float* const smoothed[2] = {pair.data(), pair.data() + cols};
    box_ring::ring_filter_rows<box_ring::Window::Sum, 3>(
        rows, cols, box_ring::mean_weight<3>(), sourceRow, [&](int y) {
            if (y >= 2 && y % 2 == 0) halve_rows(smoothed[0], smoothed[1], dst[y / 2 - 1], halfCols);
            return smoothed[y & 1];
        });
    if (rows >= 2 && rows % 2 == 0) halve_rows(smoothed[0], smoothed[1], dst[rows / 2 - 1], halfCols);
}

[[gnu::always_inline]] inline void smooth_and_halve(const Matrix<float>& src, Matrix<float>& dst) {
    smooth_and_halve_rows(src.rows, src.cols, [&](int i) -> const float* { return src[i]; }, dst);
}

// Each sample row converted into level0 just before the ring takes it.
[[gnu::always_inline]] inline void convert_and_halve(const uint16_t* samples, bool videoFormat,
                                                     Matrix<float>& level0, Matrix<float>& level1) {
    const int cols = level0.cols;
    smooth_and_halve_rows(
        level0.rows, cols,
        [&](int i) -> const float* {
            convertSampleRow(samples + static_cast<size_t>(i) * cols, cols, videoFormat, level0[i]);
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
            convertSampleRow(samples + static_cast<size_t>(i) * width, width, videoFormat,
                             row.data());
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
