#include "colour_rows.h"

#include <cmath>

#include "cpu_features.h"
#include "video_range.h"

namespace {

// The V byte of the pair that starts at the even pixel `even`.
inline int pair_v(const uint8_t* yuyv, int even, int width) {
    return even + 1 < width ? yuyv[2 * even + 3] : 128;
}

}  // namespace

// The double formulas in exact integers: with X = 1000 times the channel's
// value (1164 (Y - 16) + 1596 (V - 128) for R, and so on), the channel is
// floor(X / 1000) limited to 0..255. Where X / 1000 is an integer the double
// sum lies within 1e-12 of it and rounds to it as a float; elsewhere it is at
// least 0.001 from every integer, far beyond the float rounding. Checked over
// every (Y, U, V) by the tests.
void yuyv_row_to_rgb_portable(const uint8_t* yuyv, uint8_t* rgb, int width) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* s = yuyv + 4 * i;
        uint8_t* d = rgb + 6 * i;
        const video_range::Chroma chroma(s[1], s[3]);
        chroma.toRgb(s[0], d);
        chroma.toRgb(s[2], d + 3);
    }
    if (width % 2 != 0) {
        const int x = width - 1;
        video_range::Chroma(yuyv[2 * x + 1], 128).toRgb(yuyv[2 * x], rgb + 3 * x);
    }
}

void yuyv_row_to_rgb(const uint8_t* yuyv, uint8_t* rgb, int width) {
    if (cpu_runs_avx2()) return yuyv_row_to_rgb_avx2(yuyv, rgb, width);
    yuyv_row_to_rgb_portable(yuyv, rgb, width);
}

void rgb_row_to_yuyv_portable(const uint8_t* rgb, uint8_t* yuyv, int width) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* s = rgb + 6 * i;
        uint8_t* d = yuyv + 4 * i;
        d[0] = video_range::kY.of(s[0], s[1], s[2]);
        d[1] = video_range::kU.of(s[0], s[1], s[2]);
        d[2] = video_range::kY.of(s[3], s[4], s[5]);
        d[3] = video_range::kV.of(s[3], s[4], s[5]);
    }
    if (width % 2 != 0) {
        const uint8_t* s = rgb + 3 * (width - 1);
        uint8_t* d = yuyv + 2 * (width - 1);
        d[0] = video_range::kY.of(s[0], s[1], s[2]);
        d[1] = video_range::kU.of(s[0], s[1], s[2]);
    }
}

void rgb_row_to_yuyv(const uint8_t* rgb, uint8_t* yuyv, int width) {
    if (cpu_runs_avx2()) return rgb_row_to_yuyv_avx2(rgb, yuyv, width);
    rgb_row_to_yuyv_portable(rgb, yuyv, width);
}

void yuyv_row_channel(const uint8_t* yuyv, uint16_t* samples, int width, int channel) {
    for (int x = 0; x < width; ++x) {
        const int even = x & ~1;
        int byte;
        if (channel == 0) {
            byte = yuyv[2 * x];
        } else if (channel == 1) {
            byte = pair_v(yuyv, even, width);
        } else {
            byte = yuyv[2 * even + 1];
        }
        samples[x] = static_cast<uint16_t>(32768 + byte);
    }
}

void rgb_row_magnitude(const uint8_t* rgb, uint16_t* samples, int width) {
    const float k = static_cast<float>(1.0 / 255.0);
    for (int x = 0; x < width; ++x) {
        const float r = rgb[3 * x] * k;
        const float g = rgb[3 * x + 1] * k;
        const float b = rgb[3 * x + 2] * k;
        const float m = std::sqrt((g * g + r * r) + b * b);
        samples[x] = static_cast<uint16_t>(m * 255.0f + 32768.0f);
    }
}

void grey_row_to_rgb(const uint16_t* samples, uint8_t* rgb, int width, int window, int level) {
    const float scale = window == 0 ? 1.0f : static_cast<float>(1.0 / window);
    for (int x = 0; x < width; ++x) {
        const int64_t d = static_cast<int64_t>(samples[x]) - 32768 - level;
        const float f = static_cast<float>(d) * scale;
        const double scaled = (static_cast<double>(f) + 0.5) * 255.0;
        int g;
        if (scaled >= 256.0) {
            g = 255;
        } else if (scaled <= -1.0) {
            g = 0;
        } else {
            g = static_cast<int>(scaled);
            if (g > 255) g = 255;
            if (g < 0) g = 0;
        }
        uint8_t* pixel = rgb + 3 * x;
        pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(g);
    }
}
