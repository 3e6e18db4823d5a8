#pragma once

#include <cstdint>

#include "Matrix.h"

class cArray;

// The luma of a fill step's frame (a u_1x16 array of YUYV pixels, checked
// against the stream by the step frame) as a float image and back. Element
// (y, x) of the image is pixel x of row y; the image has the frame's shape.

// image (y, x) = luma byte of pixel (x, y), for every pixel; the image is
// resized to the frame first.
void read_luma(const cArray& frame, Matrix<float>& image);
// read_luma, then `rounds` times lowPass(image, 3); none for 0 or fewer.
void read_low_passed_luma(const cArray& frame, Matrix<float>& image, int rounds);
// The luma byte of every pixel = truncated_byte(image (y, x)); chroma bytes
// stay. The image must have the frame's shape (a broken invariant otherwise).
void write_luma(const Matrix<float>& image, cArray& frame);

// A float as a frame byte: truncated toward zero, the low 8 bits kept (-1.5
// gives 255, 300.7 gives 44). Values that no 32-bit int holds (NaN, the
// infinities) give 0. Branch-free, so that loops over rows vectorise.
inline uint8_t truncated_byte(float value) {
    const bool held = value > -2147483648.0f && value < 2147483648.0f;
    return static_cast<uint8_t>(held ? static_cast<int32_t>(value) : 0);
}

// The luma byte of pixel x of row y.
uint8_t& luma_at(cArray& frame, int x, int y);
