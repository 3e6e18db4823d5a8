#pragma once

#include <cstdint>

#include "Matrix.h"

// count samples as convertFrameSamples converts them, into values.
[[gnu::always_inline]] inline void convertSampleRow(const uint16_t* __restrict samples,
                                                    int64_t count, bool videoFormat,
                                                    float* __restrict values) {
    if (videoFormat) {
        for (int64_t i = 0; i < count; ++i) values[i] = static_cast<float>(samples[i] & 0xFF);
    } else {
        for (int64_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(int32_t{samples[i]} - 32768);
    }
}

// The level-0 image of an edge step: `image` becomes height x width with
// each 16-bit sample s (row-major) as s - 32768, or with `videoFormat` as its
// low byte s & 0xFF (the luma of a YUYV16 sample).
void convertFrameSamples(const uint16_t* samples, int width, int height, bool videoFormat,
                         Matrix<float>& image);

// The way back: sample i (row-major, width x height of `image`) becomes the
// low 16 bits of element i + 32768, summed in single precision and truncated
// toward zero (0 -> 0x8000, 255 -> 0x80FF, -32768 -> 0). Sums beyond the int
// range are first limited to it, NaN to its lower end.
void encodeFrameSamples(const Matrix<float>& image, uint16_t* samples);
