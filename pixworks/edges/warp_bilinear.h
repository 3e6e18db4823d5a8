#pragma once

#include "Matrix.h"

// out := src resampled through the 3 x 3 homography T: out gets src's shape,
// and out(x, y) (x column, y row) is src bilinearly interpolated at
// (u, v) = applyHomography(T, (x, y)) when the truncated (u, v) lies in
// 0 <= u < cols - 2, 0 <= v < rows - 2; every other pixel is 0 (the last two
// rows and columns therefore stay 0 even through the identity). A T of
// another shape throws the text of applyHomography. Interpolation runs in
// double and is stored as float.
void warpBilinear(Matrix<float>& out, const Matrix<float>& src, const Matrix<float>& T);
