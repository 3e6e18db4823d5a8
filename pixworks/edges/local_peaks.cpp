#include "local_peaks.h"

#include <algorithm>

#include "diamond_extremes.h"
#include "edge_chains.h"

void markLocalPeaks(const Matrix<float>& image, int32_t* marks) {
    const int width = image.cols, height = image.rows;
    std::fill(marks, marks + int64_t{width} * height, 0);
    for (int y = 2; y <= height - 3; ++y) {
        const float* row = image[y];
        int32_t* out = marks + int64_t{y} * width;
        for (int x = 2; x <= width - 3; ++x) {
            const DiamondExtremes<float> e = diamondExtremes(row + x, width);
            const double midRange = (double{e.max} + double{e.min}) * 0.5 + 2.0;
            out[x] = double{row[x]} > midRange ? kMarkedPixel : 0;
        }
    }
}
