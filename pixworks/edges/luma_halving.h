#pragma once

#include <cstdint>

#include "Matrix.h"

// halveSamples of YUYV16 samples (their luma, the low bytes) for AVX2
// processors: level1 (sized rows / 2 x cols / 2 by the caller) gets the same
// bits. The 3 x 3 window sums of whole numbers below 2^12 are exact in any
// order, so they are added as 16-bit integers; each is then scaled by the
// mean's weight and the 2 x 2 block combined in the float order of
// halveImage.
void halveLumaSamplesAvx2(const uint16_t* samples, int width, int height, Matrix<float>& level1);
