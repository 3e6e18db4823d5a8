#pragma once

#include "Matrix.h"

// Canny edge detector: dst(y, x) = 255 on edge pixels, 0 elsewhere.
//
// Sobel derivatives of aperture 3, 5 or 7 (with the border rules of sobel.h),
// the L1 magnitude |gx| + |gy| truncated to an integer, non-maximum
// suppression in four sectors (22.5 degrees around the axes, the diagonals
// between them), and hysteresis from the pixels above the high threshold
// through their 8-neighbours above the low one. Thresholds are floored and
// may come in either order; a magnitude equal to the low threshold is no
// candidate, one equal to the high threshold seeds no edge. Neighbours
// outside the image have magnitude 0.
//
// float: magnitudes and thresholds saturate at the 32-bit range and the
// sector test is formed in 64 bits, so any frame range gets the right
// sectors. short: the derivatives wrap in 16 bits, the magnitude is exact.
//
// Throws "aperture_size wrong" for an aperture other than 3, 5 or 7, and
// refuses a dst whose shape differs from src's, before dst is written. An
// empty src (with an empty dst) gives nothing to do. dst may be src.
template <typename T>
void Canny(const Matrix<T>& src, Matrix<T>& dst, double low_thresh, double high_thresh,
           int aperture_size);
