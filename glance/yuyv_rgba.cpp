#include "yuyv_rgba.h"

namespace {

inline uint8_t clamped(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The two pixels (one at the end of an odd row) of one group.
inline void convert_group(const uint8_t* group, uint8_t* out, int pixels, int V) {
    const int u = group[1] - 128;
    const int v = V - 128;
    const int e = (3 * v) >> 1;
    const int g = (3 * u + 6 * v) >> 3;
    const int h = (129 * u) >> 6;
    for (int i = 0; i < pixels; ++i) {
        const int y = group[2 * i];
        out[4 * i + 0] = clamped(y + e);
        out[4 * i + 1] = clamped(y - g);
        out[4 * i + 2] = clamped(y + h);
        out[4 * i + 3] = 0;
    }
}

}  // namespace

void yuyvToRgba(const uint8_t* src, uint8_t* dst, int width, int height) {
    if (width <= 0 || height <= 0) return;
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = src + static_cast<int64_t>(row) * 2 * width;
        uint8_t* out = dst + static_cast<int64_t>(row) * 4 * width;
        for (int p = 0; p < pairs; ++p) convert_group(in + 4 * p, out + 8 * p, 2, in[4 * p + 3]);
        if (width % 2 != 0) convert_group(in + 4 * pairs, out + 8 * pairs, 1, 128);
    }
}
