#pragma once

#include "Matrix.h"

// Corner response maps of the corner worker. All images are h x w float
// images of the frame's size (element (r, c) at r * w + c): the smoothed
// frame, its Sobel derivatives along columns (gradX) and rows (gradY), and
// the response, of which each measure writes only the pixels named below.
// Images of different shapes are refused with a text (bandPassScoreMap
// resizes response itself).

// Shi-Tomasi: at rows and columns 2 .. size - 3, sqrt(max(λ, 0)) × 0.0325
// with λ the smaller eigenvalue of the gradient structure tensor summed over
// the 5 x 5 window. Nothing for h or w of 4 or less.
void minEigenScoreMap(const Matrix<float>& gradX, const Matrix<float>& gradY,
                      Matrix<float>& response);

// response becomes the band-pass B (image box-smoothed four times, minus
// image); at rows and columns 3 .. size - 4 (for h and w above 6) it is
// replaced by 3 B² det / trace² of the structure tensor summed over the
// 13-pixel diamond |dy| + |dx| <= 2, or 0 where the trace² is 0 (flat
// gradients), so that no not-a-number reaches the worker's smoothing.
void bandPassScoreMap(const Matrix<float>& image, const Matrix<float>& gradX,
                      const Matrix<float>& gradY, Matrix<float>& response);

// Rotational symmetry: at rows and columns 3 .. size - 4 (for h and w above
// 6), S = Σ 0.70710677 a² − b² over the 7 x 7 window, a the difference to the
// pixel turned by 90 degrees about the centre, b to the pixel mirrored
// through it; response 0.01 S where S > 0, else 0.
void symmetryScoreMap(const Matrix<float>& image, Matrix<float>& response);
