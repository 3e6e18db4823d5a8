#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// Asks for a row of 16-bit samples in cache, one request per 64-byte line.
inline void prefetchSampleRow(const uint16_t* row, int width) {
    for (int x = 0; x < width; x += 32) _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
}

// Row y of `height` rows of `width` samples; rows outside the image read as
// `outside` (width samples).
struct SampleRows {
    const uint16_t* samples;
    int width;
    int height;
    const uint16_t* outside;

    const uint16_t* operator()(int y) const {
        return y < 0 || y >= height ? outside : samples + static_cast<size_t>(y) * width;
    }
};

// The rows of a halving of `height` rows of `width` samples: for each output
// row j, halveRow(j, r0, r1, r2, r3) with the sample rows 2j - 1 .. 2j + 2,
// rows outside the image read as `outside`. The samples come from memory:
// the rows of the next j are fetched meanwhile.
template <typename HalveRow>
void forEachHalvingRow(const uint16_t* samples, int width, int height, const uint16_t* outside,
                       HalveRow&& halveRow) {
    const SampleRows row{samples, width, height, outside};
    for (int j = 0; j < height / 2; ++j) {
        const int y = 2 * j;
        if (y + 5 < height) prefetchSampleRow(row(y + 5), width);
        if (y + 6 < height) prefetchSampleRow(row(y + 6), width);
        halveRow(j, row(y - 1), row(y), row(y + 1), row(y + 2));
    }
}
