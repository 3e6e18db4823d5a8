#pragma once

#include <algorithm>
#include <cstdint>

#include "Matrix.h"

// A value v drawn into a 16-bit edge-step frame: (int)(v + 32768), clamped
// to the sample range.
inline uint16_t panelSample(double v) {
    const double shifted = std::clamp(v + 32768.0, 0.0, 65535.0);
    return static_cast<uint16_t>(static_cast<int>(shifted));
}

// Writes panelSample(map(value)) of `image` into the frame of `width` 16-bit
// samples a row (row-major) from row `top`, column `left` on, cut to
// `rows` x `cols` and to the image; the caller keeps the panel inside the
// frame.
template <class Map>
void drawImagePanel(uint16_t* samples, int width, int top, int left, int rows, int cols,
                    const Matrix<float>& image, Map map) {
    rows = std::min(rows, image.rows);
    cols = std::min(cols, image.cols);
    for (int r = 0; r < rows; ++r) {
        uint16_t* row = samples + static_cast<int64_t>(top + r) * width + left;
        const float* values = image[r];
        for (int c = 0; c < cols; ++c) row[c] = panelSample(map(values[c]));
    }
}
