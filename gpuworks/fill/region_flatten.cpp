#include "region_flatten.h"

#include "filter_support.h"
#include "invariant.h"

namespace {

// The sequential choice of one neighbour, branch-free so that rows vectorise.
[[gnu::always_inline]] inline void take_if_lower(float value, int step, float& best, int& offset) {
    const bool lower = value < best;
    best = lower ? value : best;
    offset = lower ? step : offset;
}

// The offsets of columns 1..cols-2 of one row, `at` its landscape row.
[[gnu::always_inline]] inline void descend_row_kernel(const float* above, const float* at,
                                                      const float* below, int* out, int cols) {
    for (int x = 1; x < cols - 1; ++x) {
        float best = at[x];
        int offset = 0;
        take_if_lower(above[x - 1], -cols - 1, best, offset);
        take_if_lower(above[x], -cols, best, offset);
        take_if_lower(above[x + 1], -cols + 1, best, offset);
        take_if_lower(at[x - 1], -1, best, offset);
        take_if_lower(at[x + 1], 1, best, offset);
        take_if_lower(below[x - 1], cols - 1, best, offset);
        take_if_lower(below[x], cols, best, offset);
        take_if_lower(below[x + 1], cols + 1, best, offset);
        out[x] = offset;
    }
}

FILTER_AVX2_DISPATCH(descend_row,
                     (const float* above, const float* at, const float* below, int* out, int cols),
                     (above, at, below, out, cols), descend_row_kernel)

}  // namespace

void descend(const Matrix<float>& landscape, Matrix<int>& descent) {
    const int rows = landscape.rows, cols = landscape.cols;
    descent.resize(rows, cols);
    for (int y = 1; y < rows - 1; ++y) {
        const float* at = landscape.data + y * cols;
        descend_row(at - cols, at, at + cols, descent.data + y * cols, cols);
    }
}

void flatten(Matrix<int>& descent, Matrix<float>& image) {
    INVARIANT(descent.rows == image.rows && descent.cols == image.cols);
    int* offset = descent.data;
    const int count = image.rows * image.cols;
    for (int p = 0; p < count; ++p) {
        // A sink points at itself; most other pixels point at a sink, or at
        // a pixel that points straight at one.
        int sink = p + offset[p];
        if (offset[sink] != 0) {
            while (offset[sink] != 0) sink += offset[sink];
            // Every pixel of the chain points straight at the sink from now on.
            for (int q = p; q != sink;) {
                const int next = q + offset[q];
                offset[q] = sink - q;
                q = next;
            }
        }
        image.data[p] = image.data[sink];
    }
}

void mark_borders(Matrix<float>& image, RegionInterior interior) {
    const int rows = image.rows, cols = image.cols;
    const bool keep = interior == RegionInterior::Keep;
    for (int y = 1; y < rows - 1; ++y) {
        float* row = image.data + y * cols;
        const float* below = row + cols;
        // Branch-free, so that rows vectorise; each pixel reads its right
        // neighbour before the neighbour's own turn.
        for (int x = 1; x < cols - 1; ++x) {
            const float v = row[x];
            const float right = v - row[x + 1], down = v - below[x];
            const bool border =
                keep ? (v != row[x + 1] || v != below[x]) : right * right + down * down > 0.0f;
            const float rest = keep ? v : 0.0f;
            row[x] = border ? 255.0f : rest;
        }
    }
}

void flatten_regions(const Matrix<float>& landscape, Matrix<int>& descent, Matrix<float>& image,
                     RegionInterior interior) {
    descend(landscape, descent);
    flatten(descent, image);
    mark_borders(image, interior);
}
