#pragma once

#include "Matrix.h"

// The geometry of ccanny2b: a frame of W columns and H rows (`picture`)
// and a 256 x 256 grid over its central H x H square (horizontally centred,
// full height, H / 256 frame pixels a cell).

constexpr int kDiscGridSide = 256;

// The grid cells (column i, row j) inside the disc (i - 128)^2 + (j - 128)^2
// < 126^2 sample the picture at x = H / 256 (i - 128) + W / 2, y = H j / 256
// (double, then float), truncated to a pixel, when 0 < x < W and 0 < y < H;
// every other cell is 0. `grid` becomes 256 x 256.
void sampleCentralDisc(const Matrix<float>& picture, Matrix<float>& grid);

// The line projection of the sampled disc, scaled to a mean of 64: Canny of
// `grid` (thresholds 200 and 200, aperture 3), the 256 x 256 block transform
// of its edge image (eight passes), then every cell times 64 / mean. An
// image without edges projects to zeros and stays zeros. `grid` becomes the
// projection: row k direction (k pi + 0.5) / 256, columns offset bins.
void projectDiscEdges(Matrix<float>& grid);

// Each picture pixel (x, y) whose grid position u = (x - W / 2) / H * 256 +
// 128, v = (y - H / 2) / H * 256 + 128 (double, then float) lies strictly
// inside 0 .. 256 takes grid cell (trunc v, trunc u): directions run down
// the frame, bins across; other pixels keep their values.
void drawOverCentralSquare(const Matrix<float>& grid, Matrix<float>& picture);
