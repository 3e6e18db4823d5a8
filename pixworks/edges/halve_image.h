#pragma once

#include "Matrix.h"

// The next pyramid level: dst becomes rows / 2 x cols / 2 with each element
// the mean of its 2 x 2 block of src smoothed by a 3 x 3 mean (lowPass of
// size 3; the last row and column of an odd src unused). src is left as it
// is; the smoothed image is never held whole. dst must not be src.
void halveImage(const Matrix<float>& src, Matrix<float>& dst);
