#pragma once

#include <array>

#include "Matrix.h"

// Fourteen-level band-pass pyramid of the corner worker's frame image, in two
// interleaved chains: odd levels (1, 3, ...) halve the frame, even levels
// (2, 4, ...) halve a 2/3-size copy. Index i of the arrays holds level i + 1.
// Level 1 is h x w, level 2 trunc(h * 2/3) x trunc(w * 2/3), each further
// level half the one two below it (sizes truncated).
using CornerPyramidLevels = std::array<Matrix<float>, 14>;
using CornerPyramidScales = std::array<float, 14>;

// Sizes the levels (zero-filled) and sets the scales for a w x h frame:
// 1, 2/3, then each level half of the one two below it.
void sizeCornerPyramid(int width, int height, CornerPyramidLevels& levels,
                       CornerPyramidScales& scales);

// destination(r, c) = mean of the 2 x 2 block at (2r, 2c), for r below
// source rows / 2 and c below source columns / 2, as far as destination
// reaches; destination is not resized.
void downsample2x2(const Matrix<float>& source, Matrix<float>& destination);

// Bilinear resampling to 2/3 size (pixel centres mapped through
// s = (d + 0.5) * 1.5 - 0.5) for rows below trunc(source rows * 2/3) and
// columns below trunc(source columns * 2/3), as far as destination reaches;
// destination is not resized.
void resampleTwoThirds(const Matrix<float>& source, Matrix<float>& destination);

// Builds the pyramid from image into levels sized by sizeCornerPyramid
// (level 1 takes image's shape). Each level is box-smoothed (lowPass 3)
// before it is halved; then levels 1 to 13 become level minus its own box
// mean. Both stop at the first level narrower or lower than 3 pixels, which
// keeps its previous contents; empty levels are never read.
void buildCornerPyramid(const Matrix<float>& image, CornerPyramidLevels& levels,
                        CornerPyramidScales& scales);

// Levels 3 to 13 sampled bilinearly at frame position (x, y), the position
// clamped into each level: trunc(16 v + 128) limited to 0 .. 255. A level
// smaller than 2 x 2 gives 128.
std::array<float, 11> sampleCornerPyramid(const CornerPyramidLevels& levels,
                                          const CornerPyramidScales& scales, float x, float y);
