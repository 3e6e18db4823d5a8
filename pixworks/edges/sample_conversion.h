#pragma once

#include <cstdint>

#include "Matrix.h"

// The level-0 image of an edge step: `image` becomes height x width with
// each 16-bit sample s (row-major) as s - 32768, or with `videoFormat` as its
// low byte s & 0xFF (the luma of a YUYV16 sample).
void convertFrameSamples(const uint16_t* samples, int width, int height, bool videoFormat,
                         Matrix<float>& image);
