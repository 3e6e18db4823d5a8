#pragma once

#include "Matrix.h"

// The Sobel derivatives (aperture 3) of an image around one pixel: bit for
// bit what Sobel(image, dx, 1, 0, 3) and Sobel(image, dy, 0, 1, 3) hold
// there, border rules included (the end columns enter the column pass
// unfiltered, the row above row 0 is zero, the row below the last row is
// row 0), for images whose gradients the whole-image pass would make
// without NaN inputs (NaN payloads may differ). Row dr, column dc of the
// patch at [dr + 5][dc + 5]: rows -4 .. 4 columns -5 .. 6, and rows -5 and
// 5 at the centre column only (their other entries are not written). A
// column 6 past the image's last column holds 0.
struct PatchGradients {
    static constexpr int kRadius = 5;
    static constexpr int kColumns = 12;
    float dx[2 * kRadius + 1][kColumns];
    float dy[2 * kRadius + 1][kColumns];

    // The patch around (c, r), with c and r at least kRadius from each
    // border of `image`.
    void compute(const Matrix<float>& image, int c, int r);
};
