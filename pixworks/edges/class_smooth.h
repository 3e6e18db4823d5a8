#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"

// One cycle of csegment's segmentation, on `source` S and `target` D of one
// shape (cols W, rows H; unchecked). Every pixel two or more rows and
// columns inside gets class 1 when its value lies strictly above the
// mid-range of its 13-pixel diamond, s > (max + min) * 0.5 in single
// precision, else class 0, as does every pixel of the outer two rows and
// columns (all of them when W or H is 4 or less). Then four passes, each
// only when W and H exceed 2: every pixel one or more rows and columns
// inside becomes in D the mean of itself and those of its eight neighbours
// in S that share its class (its value first, then the neighbours in
// row-major order, divided by their count, in single precision); after each
// pass S takes D's elements. D's outer ring is never written, so S takes it
// on with the first pass. On return S and D are equal.
void classSmooth(Matrix<float>& source, Matrix<float>& target);

// The rows of the class map and the neighbour counts that a cycle works in,
// kept for the next cycle on images of the same width (each cycle still
// makes its own map).
struct ClassSmoothScratch {
    int width = 0;
    std::vector<int32_t> classes;
    std::vector<float> counts;
};
void classSmooth(Matrix<float>& source, Matrix<float>& target, ClassSmoothScratch& scratch);
