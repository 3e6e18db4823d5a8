#pragma once

#include <cstdint>

#include "Matrix.h"

// The next pyramid level: dst becomes rows / 2 x cols / 2 with each element
// the mean of its 2 x 2 block of src smoothed by a 3 x 3 mean (lowPass of
// size 3; the last row and column of an odd src unused). src is left as it
// is; the smoothed image is never held whole. dst must not be src.
void halveImage(const Matrix<float>& src, Matrix<float>& dst);

// level0 := convertFrameSamples of the width x height samples, level1 :=
// halveImage of level0, the same bits, in one pass: each row is halved
// while it is still in cache.
void convertAndHalveSamples(const uint16_t* samples, int width, int height, bool videoFormat,
                            Matrix<float>& level0, Matrix<float>& level1);

// level1 of convertAndHalveSamples, the same bits, without level0: each
// converted row lives only until the halving has taken it.
void halveSamples(const uint16_t* samples, int width, int height, bool videoFormat,
                  Matrix<float>& level1);

// level2 := halveImage of halveSamples' level1, the same bits. With AVX2
// the luma of video samples is halved twice in one pass, level 1 a row at a
// time and never held whole: level1 is then left empty (0 x 0); otherwise it
// holds level 1 (its storage kept when its size is unchanged).
void halveSamplesTwice(const uint16_t* samples, int width, int height, bool videoFormat,
                       Matrix<float>& level1, Matrix<float>& level2);
