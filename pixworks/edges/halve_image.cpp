#include "halve_image.h"

#include "box_filters.h"
#include "invariant.h"

void halveImage(Matrix<float>& src, Matrix<float>& dst) {
    INVARIANT(&src != &dst);
    lowPass(src, 3);
    const int rows = src.rows / 2;
    const int cols = src.cols / 2;
    dst.resizeKeep(rows, cols);  // every element is written below
    for (int i = 0; i < rows; ++i) {
        const float* __restrict upper = src[2 * i];
        const float* __restrict lower = src[2 * i + 1];
        float* __restrict target = dst[i];
        for (int j = 0; j < cols; ++j) {
            target[j] = 0.25f * (upper[2 * j] + upper[2 * j + 1] + lower[2 * j] + lower[2 * j + 1]);
        }
    }
}
