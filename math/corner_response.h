#pragma once

#include "Matrix.h"

// Corner measure of every pixel of a float image from its structure matrix
// [[Sxx, Sxy], [Sxy, Syy]]: the products of the Sobel derivatives (aperture
// apertureSize, border rules of sobel.h), scaled by
// 1 / (blockSize * 255 * 2^(apertureSize - 1)) and summed over 3 x 3 for
// block size 3 (border pixels unsmoothed), averaged with lowPass for other
// block sizes above 1, taken per pixel otherwise.
//
// mode 0: the smaller eigenvalue, one float at dst(y, x);
// mode 1: Harris, Sxx Syy - Sxy^2 - k (Sxx + Syy)^2, one float at dst(y, x);
// mode 2: six floats at dst row y, elements 6x .. 6x + 5: the larger and the
//         smaller eigenvalue, then their unit eigenvectors (computed in double);
// other modes write nothing. Rows of dst are addressed with dst.cols as stride.
//
// dst is not resized: one with fewer than src.rows rows, or fewer columns than
// the mode needs (cols, or 6 cols for mode 2), is refused with a thrown text;
// an aperture that sobelKernels refuses throws its text. Both happen before
// dst is written.
void cornerResponse(const Matrix<float>& src, Matrix<float>& dst, int blockSize, int apertureSize,
                    int mode, double k);
