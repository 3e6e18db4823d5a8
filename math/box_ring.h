#pragma once

// The ring scheme of the box filters of sizes 3, 5 and 7 (box_filters.h):
// K horizontal window results of consecutive rows in a ring, combined into
// each output row. Shared by the in-place filters and by callers that take
// the result rows one at a time (the pyramid halving), so that both give
// the same bits. Always inline: callers build it for each instruction set.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Matrix.h"
#include "require_block.h"

namespace box_ring {

enum class Window { Sum, Max };

template <Window W>
[[gnu::always_inline]] inline float combine(float a, float b) {
    if constexpr (W == Window::Sum)
        return a + b;
    else
        return a < b ? b : a;  // no arithmetic: the result is one of the inputs
}

// out[x] = the window of K values of in centred on x, for K/2 <= x < cols - K/2;
// the other elements of out are not written.
template <Window W, int K>
[[gnu::always_inline]] inline void window_row(const float* __restrict in, float* __restrict out,
                                              int cols) {
    constexpr int r = K / 2;
    for (int x = r; x < cols - r; ++x) {
        float v = in[x - r];
        for (int j = 1; j < K; ++j) v = combine<W>(v, in[x - r + j]);
        out[x] = v;
    }
}

// out[x] = the K ring rows combined at x, in ring order (times weight for sums).
template <Window W, int K>
[[gnu::always_inline]] inline void combine_ring(const float* __restrict ring, int cols,
                                                float weight, float* __restrict out) {
    const std::size_t stride = static_cast<std::size_t>(cols);
    for (int x = 0; x < cols; ++x) {
        float v = ring[x];
        for (int j = 1; j < K; ++j) v = combine<W>(v, ring[j * stride + x]);
        out[x] = W == Window::Sum ? v * weight : v;
    }
}

// The filter of a rows x cols image through a ring of K row results: image
// row i, sourceRow(i) (asked for i = 0, 1, ... in turn, each once), goes to
// ring row (i + K - 1) mod K, and result row i - K/2 is written to
// rowFor(i - K/2) once row i is in the ring (rowFor(y) is called for y = 0,
// 1, ... in turn, after row y - 1 is written). Rows outside the image are
// zero rows, the end columns of each ring row stay 0.
template <Window W, int K, class SourceRow, class RowFor>
[[gnu::always_inline]] inline void ring_filter_rows(int rows, int cols, float weight,
                                                    SourceRow sourceRow, RowFor rowFor) {
    if (rows == 0 || cols == 0) return;
    constexpr int r = K / 2;
    const std::size_t stride = static_cast<std::size_t>(cols);
    std::vector<float> ring(K * stride, 0.0f);
    for (int i = 0; i < rows + r; ++i) {
        float* slot = &ring[((i + K - 1) % K) * stride];
        if (i < rows)
            window_row<W, K>(sourceRow(i), slot, cols);
        else
            std::fill(slot, slot + cols, 0.0f);
        if (i >= r) combine_ring<W, K>(ring.data(), cols, weight, rowFor(i - r));
    }
}

// ring_filter_rows of `image`. rowFor may return the image's own row y:
// image row y + K/2 is in the ring before row y is written.
template <Window W, int K, class RowFor>
[[gnu::always_inline]] inline void ring_filter(const Matrix<float>& image, float weight,
                                               const char* blockMessage, RowFor rowFor) {
    require_block(image, blockMessage);
    ring_filter_rows<W, K>(image.rows, image.cols, weight,
                           [&](int i) -> const float* { return image[i]; }, rowFor);
}

// The weight of the size-K mean.
template <int K>
constexpr float mean_weight() {
    return K == 3 ? 1.0f / 9.0f : K == 5 ? 0.04f : 1.0f / 49.0f;
}

}  // namespace box_ring
