#pragma once

#include <cstdint>

// Marks in a 16-bit single-channel image: pixels row-major, pixel (x, y) at
// x + y * width. Only the drawable window 1 <= x < width - 2,
// 1 <= y < height - 2 is ever written; everything outside it is skipped, so
// end points may lie anywhere. The work is bounded by the pixels written,
// whatever the end points. Nothing is allocated, nothing is reported.

// value at (x, y) when it lies in the drawable window.
void setPixel(int x, int y, uint16_t* pixels, int width, int height, uint16_t value);

// n = trunc(max(|x1 - x0|, |y1 - y0|)) points from (x0, y0) towards (x1, y1)
// by equal float steps, coordinates truncated; the end point is not drawn.
// Nothing for n < 1, a non-finite coordinate or n beyond 32 bits.
void drawLine(float x0, float y0, float x1, float y1, uint16_t* pixels, int width, int height,
              uint16_t value);

// Integer line, both end points included, one pixel per step along the
// longer axis (along x at 45 degrees); the minor offset at major offset k is
// the nearest whole value, halves rounded towards the end point with the
// smaller major coordinate. The same pixels for either order of the ends.
void drawLineInt(int x0, int y0, int x1, int y1, uint16_t* pixels, int width, int height,
                 uint16_t value);

// Circle outline of radius r around (cx, cy), eight-fold symmetric,
// stepped by an integer decision variable.
void drawCircle(int cx, int cy, int r, uint16_t* pixels, int width, int height, uint16_t value);
