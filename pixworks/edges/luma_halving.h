#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "halving_rows.h"

// halveSamples of YUYV16 samples (their luma, the low bytes) for AVX2
// processors: level1 (sized rows / 2 x cols / 2 by the caller) gets the same
// bits. The 3 x 3 window sums of whole numbers below 2^12 are exact in any
// order, so they are added as 16-bit integers; each is then scaled by the
// mean's weight and the 2 x 2 block combined in the float order of
// halveImage.
void halveLumaSamplesAvx2(const uint16_t* samples, int width, int height, Matrix<float>& level1);

// The rows of halveLumaSamplesAvx2 one at a time, asked for in turn (j = 0
// to height / 2 - 1, width / 2 >= 1): row(j, target) writes row j's
// width / 2 elements.
class LumaHalvingRowsAvx2 {
public:
    LumaHalvingRowsAvx2(const uint16_t* samples, int width, int height);
    void row(int j, float* target);

private:
    std::vector<uint16_t> upper_, lower_;  // column sums with a zero on either side
    const std::vector<uint16_t> zero_;
    SampleRows rows_;  // last: reads zero_ as the rows outside
};
