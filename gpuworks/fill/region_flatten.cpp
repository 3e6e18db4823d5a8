#include "region_flatten.h"

#include "invariant.h"

void descend(const Matrix<float>& landscape, Matrix<int>& descent) {
    const int rows = landscape.rows, cols = landscape.cols;
    descent.resize(rows, cols);
    const int neighbours[8] = {-cols - 1, -cols, -cols + 1, -1, 1, cols - 1, cols, cols + 1};
    for (int y = 1; y < rows - 1; ++y) {
        for (int x = 1; x < cols - 1; ++x) {
            const int p = y * cols + x;
            float best = landscape.data[p];
            int offset = 0;
            for (int n : neighbours) {
                if (landscape.data[p + n] < best) {
                    best = landscape.data[p + n];
                    offset = n;
                }
            }
            descent.data[p] = offset;
        }
    }
}

void flatten(Matrix<int>& descent, Matrix<float>& image) {
    INVARIANT(descent.rows == image.rows && descent.cols == image.cols);
    int* offset = descent.data;
    const int count = image.rows * image.cols;
    for (int p = 0; p < count; ++p) {
        if (offset[p] == 0) continue;
        int sink = p + offset[p];
        while (offset[sink] != 0) sink += offset[sink];
        // Every pixel of the chain points straight at the sink from now on.
        for (int q = p; q != sink;) {
            const int next = q + offset[q];
            offset[q] = sink - q;
            q = next;
        }
        image.data[p] = image.data[sink];
    }
}

void mark_borders(Matrix<float>& image, RegionInterior interior) {
    const int rows = image.rows, cols = image.cols;
    for (int y = 1; y < rows - 1; ++y) {
        float* row = image.data + y * cols;
        const float* below = row + cols;
        for (int x = 1; x < cols - 1; ++x) {
            const float v = row[x];
            if (interior == RegionInterior::Keep) {
                if (v != row[x + 1] || v != below[x]) row[x] = 255.0f;
            } else {
                const float right = v - row[x + 1], down = v - below[x];
                row[x] = right * right + down * down > 0.0f ? 255.0f : 0.0f;
            }
        }
    }
}
