#include "halve_image.h"

#include <vector>

#include "box_ring.h"
#include "filter_support.h"
#include "invariant.h"
#include "require_block.h"

namespace {

// Row i of dst from smoothed rows 2 i and 2 i + 1.
[[gnu::always_inline]] inline void halve_rows(const float* __restrict upper,
                                              const float* __restrict lower,
                                              float* __restrict target, int cols) {
    for (int j = 0; j < cols; ++j)
        target[j] = 0.25f * (upper[2 * j] + upper[2 * j + 1] + lower[2 * j] + lower[2 * j + 1]);
}

// The smoothed rows come from the 3 x 3 mean's ring two at a time: when row
// 2 i + 2 is asked for, rows 2 i and 2 i + 1 are complete.
[[gnu::always_inline]] inline void smooth_and_halve(const Matrix<float>& src, Matrix<float>& dst) {
    const int halfCols = dst.cols;
    std::vector<float> pair(2 * static_cast<size_t>(src.cols));
    float* const rows[2] = {pair.data(), pair.data() + src.cols};
    box_ring::ring_filter<box_ring::Window::Sum, 3>(
        src, box_ring::mean_weight<3>(), "lowPass: image without block", [&](int y) {
            if (y >= 2 && y % 2 == 0) halve_rows(rows[0], rows[1], dst[y / 2 - 1], halfCols);
            return rows[y & 1];
        });
    if (src.rows >= 2 && src.rows % 2 == 0)
        halve_rows(rows[0], rows[1], dst[src.rows / 2 - 1], halfCols);
}

FILTER_AVX2_DISPATCH(smooth_halve, (const Matrix<float>& src, Matrix<float>& dst), (src, dst),
                     smooth_and_halve)

}  // namespace

void halveImage(const Matrix<float>& src, Matrix<float>& dst) {
    INVARIANT(&src != &dst);
    require_block(src, "lowPass: image without block");
    dst.resizeKeep(src.rows / 2, src.cols / 2);  // every element is written below
    smooth_halve(src, dst);
}
