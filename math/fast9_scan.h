#pragma once

#include <cstdint>
#include <optional>

#include "fast9.h"
#include "fast9_byte_rows.h"
#include "fast9_row.h"

// Threshold as the segment test uses it: negative counts as 0, and beyond
// 65535 no 16-bit contrast can pass, so larger values behave as 65535.
inline int32_t fastEffectiveThreshold(int32_t threshold) {
    return threshold < 0 ? 0 : threshold > 65535 ? 65535 : threshold;
}

// Calls onCorner(x, y, centre) for every pixel that passes the segment test,
// in row order, each row left to right, through the vector row kernel in
// stretches of a fixed size. Where the processor has a byte scan, rows
// whose samples and neighbours' samples all lie in 0 .. 255 are scanned as
// bytes (from a ring of eight converted rows, the one allocation), the rest
// of the image from the first row that is not as 16-bit samples.
template <typename OnCorner>
void fastScan(const int16_t* image, int32_t width, int32_t height, int32_t stride,
              int32_t threshold, OnCorner&& onCorner) {
    if (width <= 6 || height <= 6) return;
    constexpr int32_t kStretch = 256;
    int32_t offsets[16];
    fastCircleOffsets(offsets, stride);
    const int32_t t = fastEffectiveThreshold(threshold);
    const FastRowScan scanRow = fastRowScanner();
    const FastByteRowScan scanBytes =
        width - 6 >= kFastByteRowLanes ? fastByteRowScanner() : nullptr;
    std::optional<FastByteRows> bytes;
    if (scanBytes) bytes.emplace(image, width, stride);
    if (bytes && !bytes->allocated()) bytes.reset();
    int32_t xs[kStretch];
    for (int32_t y = 3; y <= height - 4; ++y) {
        const int16_t* row = image + static_cast<int64_t>(y) * stride;
        if (bytes && !bytes->prepare(y)) bytes.reset();
        for (int32_t begin = 3; begin <= width - 4; begin += kStretch) {
            const int32_t end = begin + kStretch < width - 3 ? begin + kStretch : width - 3;
            const int32_t found = bytes ? scanBytes(bytes->around(), begin, end, t, xs)
                                        : scanRow(row, begin, end, offsets, t, xs);
            for (int32_t i = 0; i < found; ++i) onCorner(xs[i], y, row + xs[i]);
        }
    }
}
