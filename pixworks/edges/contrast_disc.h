#pragma once

#include <array>

#include "Matrix.h"

// The texture contrast of cedge: around each centre a disc of radius 4 (the
// 49 offsets with dx * dx + dy * dy <= 16, dx to the right, dy downward) is
// compared with itself turned a quarter and a half turn about the centre.

struct DiscOffset {
    int dx, dy;
};

// The disc in its visiting order: row by row from dy = -4 to 4, left to
// right within a row.
extern const std::array<DiscOffset, 49> kContrastDisc;

// The contrast at (cx, cy) of `image` (column x, row y); the disc must lie
// inside the image (4 <= cx <= cols - 5, 4 <= cy <= rows - 5, unchecked).
// Over the disc in visiting order, in single precision, Q sums the squares
// of a(cx + dy, cy - dx) - a(cx + dx, cy + dy) (the quarter-turn partner) and
// R those of a(cx - dx, cy - dy) - a(cx + dx, cy + dy) (the half-turn
// partner). The result is (sqrt(Q / 49) * sqrt(2) - sqrt(R / 49)) * 3 + 32,
// the roots in single precision, the rest in double rounded to float,
// clamped to 0 .. 255: 32 on flat areas and ramps, more on lines through the
// centre and on irregular texture.
float discContrast(const Matrix<float>& image, int cx, int cy);

// discContrast at every centre where the disc fits, into the same element
// of `contrast` (the shape of `image`); the outer four rows and columns of
// `contrast` are not written, nor anything when either side is 8 or less.
void textureContrast(const Matrix<float>& image, Matrix<float>& contrast);
