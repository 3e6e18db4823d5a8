/*
 * Computes box means, maxima and sums over square windows of float images, with the scheme picked
 * by window size and processor. Sizes 3, 5 and 7 run through the ring filter, except that the
 * size-3 mean uses vector strips where AVX2 is available. Any other mean size above 1 takes a row
 * pass and then a column pass of running sums, each reading from a fresh copy. The 3 x 3 sums use
 * two passes through a scratch matrix. Interleaved means are split into one plane per channel and
 * sent through the single-channel path, whereas interleaved sums stride over the pixels directly.
 */
#include "box_filters.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "box_mean3_strips.h"
#include "box_ring.h"
#include "filter_support.h"
#include "invariant.h"
#include "require_block.h"
#include "vector_extensions.h"

namespace {

const char* const kSizeMessage = "lowPass: the size must be at least 1";

using box_ring::Window;

// The ring filters as used, in place, at the widest vectors the processor has.
template <int K>
[[gnu::always_inline]] inline void ring_mean(Matrix<float>& image, const char* blockMessage) {
    // The lambda names the row that receives output row y; here it is a row of the source itself,
    // which makes the filter in place.
    box_ring::ring_filter<Window::Sum, K>(image, box_ring::mean_weight<K>(), blockMessage,
                                          [&image](int y) { return image[y]; });
}

[[gnu::always_inline]] inline void ring_mean3_into(const Matrix<float>& src, Matrix<float>& dst,
                                                   const char* blockMessage) {
    box_ring::ring_filter<Window::Sum, 3>(src, box_ring::mean_weight<3>(), blockMessage,
                                          [&dst](int y) { return dst[y]; });
}

template <int K>
[[gnu::always_inline]] inline void ring_max(Matrix<float>& image, const char* blockMessage) {
    // Weight 1 leaves the maxima unscaled, so results stay exact input values.
    box_ring::ring_filter<Window::Max, K>(image, 1.0f, blockMessage,
                                          [&image](int y) { return image[y]; });
}

// The size-3 mean in AVX-512 or AVX2 strips where the processor has them
// (and AVX2 is allowed: the switch of the baseline build covers them too),
// else the ring; all give the same bits.
void mean3_strips(const Matrix<float>& src, Matrix<float>& dst) {
    // Two columns of rows floats each: the strip kernel keeps the original values left of the
    // current strip in one and saves those for the next strip in the other, swapping them after
    // each strip.
    std::vector<float> columns(2 * static_cast<size_t>(src.rows));
    const auto strips = vector_extensions().avx512f ? box_mean3_avx512 : box_mean3_avx2;
    strips(src.data, dst.data, src.rows, src.cols, columns.data());
}

void mean3(Matrix<float>& image, const char* blockMessage) {
    // The ring path is handed the message for its own block check; the strip path takes raw
    // pointers, so the check comes first there.
    if (!cpu_has_avx2()) return ring_mean<3>(image, blockMessage);
    require_block(image, blockMessage);
    // Source and destination may coincide because a strip writes row y only after reading row y +
    // 1, and takes its left neighbours from the saved column.
    mean3_strips(image, image);
}

void mean3_into(const Matrix<float>& src, Matrix<float>& dst, const char* blockMessage) {
    // Unlike mean3, the strip path makes no block check here: lowPass3Into has already checked src
    // and shaped dst.
    if (!cpu_has_avx2()) return ring_mean3_into(src, dst, blockMessage);
    mean3_strips(src, dst);
}

FILTER_AVX2_DISPATCH(mean5, (Matrix<float> & m, const char* what), (m, what), ring_mean<5>)
FILTER_AVX2_DISPATCH(mean7, (Matrix<float> & m, const char* what), (m, what), ring_mean<7>)
FILTER_AVX2_DISPATCH(max3, (Matrix<float> & m, const char* what), (m, what), ring_max<3>)
FILTER_AVX2_DISPATCH(max5, (Matrix<float> & m, const char* what), (m, what), ring_max<5>)

// Row pass of the generic mean: out[p] = unnormalised sum of in[p - n/2 ..
// p - n/2 + n - 1] wherever the window fits; rows shorter than n stay.
void running_row_sums(const Matrix<float>& in, Matrix<float>& out, int n) {
    const int a = n / 2, cols = in.cols;
    // The output row keeps what it held, which in running_mean is the input, and the column pass
    // still sums it.
    if (cols < n) return;
    for (int y = 0; y < in.rows; ++y) {
        const float* src = in[y];
        float* dst = out[y];
        float sum = 0.0f;
        for (int j = 0; j < n; ++j) sum += src[j];
        dst[a] = sum;
        // With n = 4 and cols = 10, a is 2 and p runs from 2 (inputs 0 to 3) to 8 (inputs 6 to 9).
        // The leaving element is read after output has passed its position, so in and out must be
        // different matrices.
        for (int p = a + 1; p <= cols - n + a; ++p) {
            sum = sum + src[p - a + n - 1] - src[p - a - 1];
            dst[p] = sum;
        }
    }
}

// Column pass of the generic mean, the window sums times weight; the running
// sums of all columns advance together, one row at a time.
[[gnu::always_inline]] inline void column_means(const Matrix<float>& in, Matrix<float>& out, int n,
                                                float weight) {
    const int a = n / 2, rows = in.rows, cols = in.cols;
    // Too few rows for one window: out keeps the row sums, without the weight.
    if (rows < n) return;
    // Seeded with row 0; the loop adds rows 1 to n - 1, completing the window of output row a.
    std::vector<float> sums(in[0], in[0] + cols);
    for (int y = 1; y < n; ++y) {
        const float* __restrict row = in[y];
        for (int x = 0; x < cols; ++x) sums[x] += row[x];
    }
    float* __restrict acc = sums.data();
    for (int x = 0; x < cols; ++x) out[a][x] = acc[x] * weight;
    for (int p = a + 1; p <= rows - n + a; ++p) {
        // For n = 9, a is 4, so output row 5 adds row 9 and drops row 0.
        const float* __restrict entering = in[p - a + n - 1];
        const float* __restrict leaving = in[p - a - 1];
        float* __restrict dst = out[p];
        for (int x = 0; x < cols; ++x) {
            acc[x] = acc[x] + entering[x] - leaving[x];
            dst[x] = acc[x] * weight;
        }
    }
}

FILTER_AVX2_DISPATCH(running_column_means,
                     (const Matrix<float>& in, Matrix<float>& out, int n, float weight),
                     (in, out, n, weight), column_means)

void running_mean(Matrix<float>& image, int n) {
    if (image.rows == 0 || image.cols == 0) return;
    Matrix<float> copy;
    copy_image(copy, image);
    running_row_sums(copy, image, n);
    // The second copy gives the column pass unmodified row sums to read, while rows it does not
    // reach keep theirs in image.
    copy_image(copy, image);
    // The factors are converted before multiplying, so a large n cannot overflow an int product.
    running_column_means(copy, image, n, 1.0f / (static_cast<float>(n) * static_cast<float>(n)));
}

// sumFilter3 over pixels of `channels` interleaved floats: each channel
// summed with the same channel of the neighbouring pixels.
[[gnu::always_inline]] inline void pixel_sums3(Matrix<float>& image, int channels) {
    require_block(image, "sumFilter3: image without block");
    const int rows = image.rows, pixels = image.cols / channels;
    if (rows < 3 || pixels < 3) return;
    // Elements from the second pixel up to, but not including, the last whole one. With 16 columns
    // and 3 channels there are 5 pixels, so e covers 3 to 11.
    const int begin = channels, end = channels * (pixels - 1);
    // Row sums need their own storage because image row y - 1 is already overwritten when row y is
    // computed. Only begin to end - 1 is filled, and the second pass reads nothing else.
    Matrix<float> rowSums;
    allocate_image(rowSums, rows, image.cols);
    for (int y = 0; y < rows; ++y) {
        const float* __restrict in = image[y];
        float* __restrict out = rowSums[y];
        for (int e = begin; e < end; ++e) out[e] = in[e - channels] + in[e] + in[e + channels];
    }
    for (int y = 1; y < rows - 1; ++y) {
        const float* __restrict above = rowSums[y - 1];
        const float* __restrict at = rowSums[y];
        const float* __restrict below = rowSums[y + 1];
        float* __restrict out = image[y];
        for (int e = begin; e < end; ++e) out[e] = above[e] + at[e] + below[e];
    }
}

FILTER_AVX2_DISPATCH(sum3_pixels, (Matrix<float> & image, int channels), (image, channels),
                     pixel_sums3)

}  // namespace

void lowPass(Matrix<float>& image, int size) {
    if (size < 1) throw kSizeMessage;
    const char* blockMessage = "lowPass: image without block";
    switch (size) {
        case 1:
            // Size 1 is the identity, yet a missing block is still reported as for the other
            // sizes.
            require_block(image, blockMessage);
            return;
        case 3:
            return mean3(image, blockMessage);
        case 5:
            return mean5(image, blockMessage);
        case 7:
            return mean7(image, blockMessage);
        default:
            require_block(image, blockMessage);
            return running_mean(image, size);
    }
}

void lowPass3Into(const Matrix<float>& src, Matrix<float>& dst) {
    // Must hold before shape_like, which may change dst while src is still to be read.
    INVARIANT(&src != &dst);
    const char* blockMessage = "lowPass: image without block";
    require_block(src, blockMessage);
    shape_like(dst, src);  // every element is written below
    mean3_into(src, dst, blockMessage);
}

void maxFilter5(Matrix<float>& image) { max5(image, "maxFilter5: image without block"); }

void maxFilter3(Matrix<float>& image) { max3(image, "maxFilter3: image without block"); }

void sumFilter3(Matrix<float>& image) { sum3_pixels(image, 1); }

void sumFilter3Interleaved(Matrix<float>& image) { sum3_pixels(image, 3); }

void lowPassInterleaved(Matrix<float>& image, int size) {
    if (size < 1) throw kSizeMessage;
    require_block(image, "lowPassInterleaved: image without block");
    const int rows = image.rows, pixels = image.cols / 3;
    Matrix<float> plane;
    allocate_image(plane, rows, pixels);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < rows; ++y)
            for (int p = 0; p < pixels; ++p) plane[y][p] = image[y][3 * p + c];
        // Each channel gets the border rule of its size, as the plane is an ordinary
        // single-channel image; lowPass keeps its shape, so the plane is reused for the next
        // channel.
        lowPass(plane, size);
        for (int y = 0; y < rows; ++y)
            for (int p = 0; p < pixels; ++p) image[y][3 * p + c] = plane[y][p];
    }
}
