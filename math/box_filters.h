#pragma once

#include "Matrix.h"

// Box mean, maximum and sum filters on single-channel float images, in place;
// the shape never changes and an empty image is left alone. Each scheme has
// its own border rule, which callers rely on:
//
// - lowPass sizes 3, 5, 7 and maxFilter3/5 (ring of k row results, r = k / 2):
//   rows outside the image count as zeros (lowPass keeps the weight 1 / k^2
//   there), the first r and last r columns become 0, and an image narrower
//   than k becomes 0 everywhere. The maxima are exactly input values or 0.
// - lowPass of any other size n (running sums, window p - n/2 .. p - n/2 + n - 1):
//   the mean where the window fits in both directions; elsewhere partial
//   results (row sums, or column sums times 1 / n^2, or the input).
// - sumFilter3: interior elements become the unnormalised 3 x 3 sum; the
//   first and last row and column keep their values.
//
// Scratch memory belongs to the call; an allocation failure throws
// std::bad_alloc (the ring sizes before anything is written).

// Throws "lowPass: the size must be at least 1" for a size below 1.
void lowPass(Matrix<float>& image, int size);
// lowPass of size 3 of src into dst (another matrix, given src's shape): the
// same bits as a copy of src filtered in place, without the copy.
void lowPass3Into(const Matrix<float>& src, Matrix<float>& dst);
void maxFilter5(Matrix<float>& image);
void maxFilter3(Matrix<float>& image);
void sumFilter3(Matrix<float>& image);

// The same on images of interleaved three-float pixels (cols / 3 pixels per
// row, each channel filtered on its own); elements beyond the last whole pixel
// are left alone.
void sumFilter3Interleaved(Matrix<float>& image);
void lowPassInterleaved(Matrix<float>& image, int size);
