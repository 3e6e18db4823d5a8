#pragma once

#include <vector>

#include "Matrix.h"

// Sobel derivatives of single-channel images as separable correlations.
//
// Images are row-major, element (y, x) at y * cols + x, y downwards. A kernel
// is an n x 1 matrix (n odd), tap i in row i; kx runs along the rows (across
// x), ky along the columns (across y). Derivatives are the right neighbour
// minus the left one, the lower minus the upper one.
//
// Instantiated for float (single-precision arithmetic) and short (16-bit
// products and sums that wrap). Scratch memory belongs to the call; an
// allocation failure throws std::bad_alloc.

// The Sobel kernel pair of order dx (kx) and dy (ky) for aperture ksize:
// binomial smoothing of size - order convolved with `order` differences, the
// positive weight at the high end; ksize 1 gives [1] for order 0 and the
// 3-tap kernel for order 1. Unscaled whole-number taps (float taps above 2^24
// at sizes 29 and 31 are rounded). A ksize that is even, below 1 or above 31
// throws "The kernel size must be odd and not larger than 31" (kx and ky are
// resized first). Negative orders, both orders 0, or a kernel not longer than
// its order stop the process with file and line.
template <typename T>
void sobelKernels(Matrix<T>& kx, Matrix<T>& ky, int dx, int dy, int ksize);
// As above; with normalise set each kernel is multiplied by
// 1 / 2^(size - order - 1) (for short the factor is truncated to an integer).
template <typename T>
void sobelKernels(Matrix<T>& kx, Matrix<T>& ky, int dx, int dy, int ksize, bool normalise);

// dst (resized to src's shape) = the correlation with taps 0..2 of kx along
// rows and of ky along columns. Border rule: the first and last column enter
// the vertical pass unfiltered; the row above row 0 is zero and the row below
// the last row is row 0. An empty src gives an empty dst. Throws when dst is
// src; kernels shorter than 3 stop the process.
template <typename T>
void sepFilter3(const Matrix<T>& src, Matrix<T>& dst, const Matrix<T>& kx, const Matrix<T>& ky);

// The rows of sepFilter3(src, dst, kx, ky), one at a time from row 0 down,
// each written into a row of src.cols elements the caller gives; three rows
// of scratch instead of a whole image. src (with a block and at least one
// row and column) and the kernels must outlive the object; kernels shorter
// than 3 stop the process.
template <typename T>
class SepFilter3Rows {
public:
    SepFilter3Rows(const Matrix<T>& src, const Matrix<T>& kx, const Matrix<T>& ky);
    // Writes the next row of the result; at most src.rows calls.
    void next(T* out);

private:
    const Matrix<T>& src;
    T kx[3], ky[3];
    std::vector<T> ring;
    int i = 0;
};

// dst (resized to src's shape) = the correlation with kx (nx taps) along rows
// and ky (ny taps) along columns, for any odd sizes. Border bands as wide as
// the whole kernel keep partial results: columns 0..nx-1 and cols-nx..cols-1
// skip the horizontal pass, rows 0..ny-1 and rows-ny..rows-1 the vertical one
// (an image at most 2 nx wide, or 2 ny high, gets none in that direction).
// An empty src gives an empty dst; throws when dst is src.
template <typename T>
void sepFilter(const Matrix<T>& src, Matrix<T>& dst, const Matrix<T>& kx, const Matrix<T>& ky);

// dst (resized to src's shape) = the derivative of order dx in x and dy in y
// for aperture ksize: sepFilter3 at ksize 3, sepFilter otherwise (size 1
// included). Throws the kernel-size text of sobelKernels, or when dst is src,
// before dst is touched.
template <typename T>
void Sobel(const Matrix<T>& src, Matrix<T>& dst, int dx, int dy, int ksize);
