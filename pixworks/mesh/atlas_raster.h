#pragma once

#include <cstdint>

#include "vectors.h"

// Painting of the texture atlas: an RGB image of side x side pixels, three
// bytes R, G, B a pixel, rows from the top, pixel (x, y) at byte
// (y * side + x) * 3. A pixel whose three bytes are 0 counts as empty.

// Sets the pixels of triangle (a, b, c) to `rgb`: every pixel (x, y) of the
// corners' box (each bound truncated toward zero, then kept within the
// image) for which, with X = x and Y = y as floats (no half-pixel offset),
//   e0 = (a.x - X)(a.y - b.y) + (Y - a.y)(a.x - b.x),
//   e1 = (b.x - X)(b.y - c.y) + (Y - b.y)(b.x - c.x),
//   e2 = (c.x - X)(c.y - a.y) + (Y - c.y)(c.x - a.x)
// are all strictly positive, in float. So only one winding paints, and
// pixels on an edge and triangles without area paint nothing. Corners that
// are not finite paint nothing.
void rasterTriangle(const Point2f& a, const Point2f& b, const Point2f& c, uint8_t* image,
                    int32_t side, const uint8_t rgb[3]);

// Grows the painted areas by `passes` rings (four in the textured OBJ
// writers). Each pass sets every empty pixel of rows and columns 1 to
// side - 2 that has painted pixels among its eight neighbours (as they were
// before the pass) to their mean, per channel the integer part of the sum
// times 1.0f / count in float. Painted pixels and the outermost rows and
// columns never change; an empty pixel whose neighbours are all empty stays
// empty, and so does one whose mean is (0, 0, 0).
void growPainted(uint8_t* image, int32_t side, int passes);

// Fills triangle (a, b, c) of either winding by half-space tests in 28.4
// fixed point (corners rounded to 1/16 pixel), sampled at the integer pixel
// positions as rasterTriangle samples them, with the top-left rule: a pixel
// on an edge belongs to the triangle whose edge is a top or a left one, so
// triangles that share an edge paint each pixel along it once. The box is
// walked in blocks of 8 x 8 pixels: blocks wholly inside are filled without
// per-pixel tests, blocks partly covered pixel by pixel. Kept within the
// image; corners beyond +-2^26 or not finite paint nothing.
void rasterTriangleBlocks(const Point2f& a, const Point2f& b, const Point2f& c, uint8_t* image,
                          int32_t side, const uint8_t rgb[3]);
