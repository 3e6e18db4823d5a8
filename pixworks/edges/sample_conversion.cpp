#include "sample_conversion.h"

void convertFrameSamples(const uint16_t* samples, int width, int height, bool videoFormat,
                         Matrix<float>& image) {
    image.resizeKeep(height, width);  // every element is written below
    const int64_t count = static_cast<int64_t>(width) * height;
    float* __restrict values = image.data;
    if (videoFormat) {
        for (int64_t i = 0; i < count; ++i) values[i] = static_cast<float>(samples[i] & 0xFF);
    } else {
        for (int64_t i = 0; i < count; ++i)
            values[i] = static_cast<float>(int32_t{samples[i]} - 32768);
    }
}
