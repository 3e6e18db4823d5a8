#pragma once

#include <cstdint>

// fastCornerScore of `pixels` consecutive pixels of one row from `first`,
// one per vector lane, into scores (every circle sample of them must lie
// in the image).
using FastScoreBlock = void (*)(const int16_t* first, const int32_t* offsets, int32_t threshold,
                                int32_t* scores);

struct FastScoreKernel {
    int32_t pixels;
    FastScoreBlock score;
};

// The widest block this processor runs (AVX2: 16 pixels, else SSE2: 8), chosen once.
FastScoreKernel fastScoreKernel();

constexpr int32_t kFastScorePixelsSse2 = 8;
constexpr int32_t kFastScorePixelsAvx2 = 16;
void fastScoreBlockSse2(const int16_t* first, const int32_t* offsets, int32_t threshold,
                        int32_t* scores);
void fastScoreBlockAvx2(const int16_t* first, const int32_t* offsets, int32_t threshold,
                        int32_t* scores);
