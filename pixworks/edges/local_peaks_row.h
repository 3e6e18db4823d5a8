#pragma once

#include <cstddef>
#include <cstdint>

#include "diamond_extremes.h"
#include "edge_chains.h"

// One row of markLocalPeaks, columns from..to: compiled once for any x86-64
// and once with AVX2, which the comparison in double needs to vectorise;
// both give the same marks.
inline void markPeaksRow(const float* row, std::ptrdiff_t stride, int from, int to, int32_t* out) {
    for (int x = from; x <= to; ++x) {
        const DiamondExtremes<float> e = diamondExtremes(row + x, stride);
        const double midRange = (double{e.max} + double{e.min}) * 0.5 + 2.0;
        out[x] = double{row[x]} > midRange ? kMarkedPixel : 0;
    }
}

void markPeaksRowAvx2(const float* row, std::ptrdiff_t stride, int from, int to, int32_t* out);
