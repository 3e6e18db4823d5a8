#pragma once

#include "Matrix.h"

// The region flattening of gfillws and cfillws on images of one shape
// (rows x cols, element p = y * cols + x): every interior pixel points to its
// lowest 3 x 3 neighbour of the landscape, every pixel takes the value of the
// sink its pointers lead to, and the borders between regions of different
// value are marked.

// descent (resized to the landscape's shape) = per pixel the index offset to
// its lowest neighbour: for rows 1..rows-2 and columns 1..cols-2, start with
// the pixel's own value and offset 0, visit (dx, dy) = (-1, -1), (0, -1),
// (1, -1), (-1, 0), (1, 0), (-1, 1), (0, 1), (1, 1), and take a neighbour whose
// value is strictly below the best so far (ties go to the pixel, then to the
// earliest neighbour; a NaN never wins). Every other offset is 0.
void descend(const Matrix<float>& landscape, Matrix<int>& descent);

// For every pixel whose offset is not 0: image[p] = image[s], s the sink (the
// pixel of offset 0) that the offsets lead to from p. Sinks keep their values,
// so the result does not depend on the order. Rewrites `descent` on the way
// (every offset then points straight at its sink). The shapes must agree.
void flatten(Matrix<int>& descent, Matrix<float>& image);

// What becomes of interior pixels that are no border.
enum class RegionInterior {
    Keep,  // they keep their value (gfillws)
    Zero,  // they become 0 (cfillws)
};

// For rows 1..rows-2 and columns 1..cols-2 in row order, each pixel compared
// with its right and lower neighbours as they were before this call: Keep
// marks a pixel 255 when it differs from either; Zero makes it 255 when
// (v - right)^2 + (v - lower)^2 is above 0 in float, else 0. The outermost
// rows and columns keep their values.
void mark_borders(Matrix<float>& image, RegionInterior interior);

// descend, flatten and mark_borders in a row: `image` becomes the region
// image of `landscape` (same shape); `descent` is scratch of that shape.
void flatten_regions(const Matrix<float>& landscape, Matrix<int>& descent, Matrix<float>& image,
                     RegionInterior interior);
