#pragma once

#include "Matrix.h"

// The next pyramid level: smooths src in place by a 3 x 3 mean (lowPass of
// size 3), then dst becomes rows / 2 x cols / 2 with each element the mean of
// its 2 x 2 block of src (the last row and column of an odd src unused).
// dst must not be src.
void halveImage(Matrix<float>& src, Matrix<float>& dst);
