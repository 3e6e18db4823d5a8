/*
 * Converts whole frames between 16-bit samples and float images, treating the image elements as
 * one contiguous run.
 */
#include "sample_conversion.h"

void convertFrameSamples(const uint16_t* samples, int width, int height, bool videoFormat,
                         Matrix<float>& image) {
    image.resizeKeep(height, width);  // every element is written below
    convertSampleRow(samples, static_cast<int64_t>(width) * height, videoFormat, image.data);
}

void encodeFrameSamples(const Matrix<float>& image, uint16_t* samples) {
    const int64_t count = static_cast<int64_t>(image.cols) * image.rows;
    const float* __restrict values = image.data;
    uint16_t* __restrict out = samples;
    // The upper limit is the largest float below 2^31, so the conversion to int32_t stays defined.
    constexpr float lowest = -2147483648.0f, highest = 2147483520.0f;
    for (int64_t i = 0; i < count; ++i) {
        float s = values[i] + 32768.0f;
        s = lowest < s ? s : lowest;  // NaN compares false: lowest
        s = s < highest ? s : highest;
        // Keeps the low 16 bits: 40000 + 32768 = 72768 is stored as 7232.
        out[i] = static_cast<uint16_t>(static_cast<int32_t>(s));
    }
}
