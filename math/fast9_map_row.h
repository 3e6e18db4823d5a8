#pragma once

#include <cstdint>

// A stretch of one row of a FAST-9 score map, scored a vector of `pixels`
// at a time (the last one moved back to end at xEnd). `row` is the row's
// first sample and `mapRow` its first map element, rows `stride` samples
// apart in both; x runs over [xBegin, xEnd), which must hold `pixels` or
// more, with every circle sample inside the image. `set` writes float(fastCornerScore) where the
// pixel passes the segment test and 0 everywhere else in the stretch; `add`
// adds the score where it passes and touches nothing else.
using FastMapRow = void (*)(const int16_t* row, float* mapRow, int32_t xBegin, int32_t xEnd,
                            int32_t stride, int32_t threshold);

struct FastMapRowKernel {
    int32_t pixels;
    FastMapRow set;
    FastMapRow add;
};

extern const FastMapRowKernel kFastMapRowAvx2;
extern const FastMapRowKernel kFastMapRowAvx512;

// The widest kernel this processor runs (AVX-512 BW, else AVX2) whose
// vector fits in `span` pixels; null when none does.
const FastMapRowKernel* fastMapRowKernel(int32_t span);
