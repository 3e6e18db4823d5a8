#pragma once

#include <cstdint>

#include "Matrix.h"

// The debug view of the edge steps in a frame of `width` x `height` 16-bit
// samples (row-major), in panels of width / 4 columns by height / 4 rows:
// panel (0, 0) the current quarter-resolution image, panel (0, 1) the
// previous one warped through `transform` (warpBilinear, quarter-resolution
// units), panel (1, 0) min(|8 (warped - current)|, 255) (the warped image
// alone when the two differ in size), each value v drawn as the sample
// (int)(v + 32768); then eight 0xFFFF cross-hair lines through the panel
// centres over the upper left quarter of the frame. Images larger than a
// panel are cut to it; values are clamped to the 16-bit sample range.
void drawQuarterPanels(uint16_t* samples, int width, int height, const Matrix<float>& current,
                       const Matrix<float>& previous, const Matrix<float>& transform);
