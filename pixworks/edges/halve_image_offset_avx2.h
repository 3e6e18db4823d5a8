#pragma once

#include <cstdint>

#include "Matrix.h"

// halveSamples of 16-bit samples converted as s - 32768 (not the video
// format) for AVX2 processors: level1 (sized rows / 2 x cols / 2 by the
// caller) gets the same bits. Each 3 x 3 window sum of whole numbers of
// magnitude at most 2^15 is exact in any order, so it is added in 32-bit
// integers from the raw samples (even and odd columns apart) and the offset
// taken off once; each is then scaled by the mean's weight and the 2 x 2
// block combined in the float order of halveImage.
void halveOffsetSamplesAvx2(const uint16_t* samples, int width, int height, Matrix<float>& level1);
