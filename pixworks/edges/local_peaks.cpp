/*
 * Marks local peaks row by row: the border is zeroed first, then each inner row goes to the AVX2
 * or the plain routine, which writes its columns 2 to width - 3.
 */
#include "local_peaks.h"

#include <algorithm>

#include "local_peaks_row.h"
#include "vector_extensions.h"

namespace {

bool hasAvx2() { return vector_extensions().avx2; }

}  // namespace

void markLocalPeaks(const Matrix<float>& image, int32_t* marks) {
    const int width = image.cols, height = image.rows;
    // The smallest image with an inner pixel is 5 x 5, where (2, 2) is the one tested.
    if (width < 5 || height < 5) {
        std::fill(marks, marks + int64_t{width} * height, 0);
        return;
    }
    // The rows below write columns 2 .. width - 3; the rest stays 0.
    std::fill(marks, marks + 2 * int64_t{width}, 0);
    std::fill(marks + int64_t{height - 2} * width, marks + int64_t{height} * width, 0);
    for (int y = 2; y <= height - 3; ++y) {
        int32_t* row = marks + int64_t{y} * width;
        row[0] = row[1] = row[width - 2] = row[width - 1] = 0;
    }
    // Asked once per image, outside the row loop.
    const bool avx2 = hasAvx2();
    for (int y = 2; y <= height - 3; ++y) {
        int32_t* out = marks + int64_t{y} * width;
        if (avx2)
            markPeaksRowAvx2(image[y], width, 2, width - 3, out);
        else
            markPeaksRow(image[y], width, 2, width - 3, out);
    }
}
