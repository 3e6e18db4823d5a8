#include "colour_rows.h"

#include <cmath>

namespace {

inline uint8_t limited_byte(double value) {
    float f = static_cast<float>(value);
    if (f > 255.0f) f = 255.0f;
    if (f < 0.0f) f = 0.0f;
    return static_cast<uint8_t>(f);
}

// The V byte of the pair that starts at the even pixel `even`.
inline int pair_v(const uint8_t* yuyv, int even, int width) {
    return even + 1 < width ? yuyv[2 * even + 3] : 128;
}

// R depends on V and Y only, B on U and Y only: both come from tables filled
// once with the very same double operations; G, which needs all three, is
// computed per pixel.
struct TwoByteTables {
    uint8_t red[256][256];   // [V][Y]
    uint8_t blue[256][256];  // [U][Y]
    TwoByteTables() {
        for (int c = 0; c < 256; ++c) {
            for (int y = 0; y < 256; ++y) {
                const double luma = (y - 16) * 1.164;
                red[c][y] = limited_byte((c - 128) * 1.596 + luma);
                blue[c][y] = limited_byte((c - 128) * 2.018 + luma);
            }
        }
    }
};

const TwoByteTables& two_byte_tables() {
    static const TwoByteTables tables;
    return tables;
}

}  // namespace

void yuyv_row_to_rgb(const uint8_t* yuyv, uint8_t* rgb, int width) {
    const TwoByteTables& tables = two_byte_tables();
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* s = yuyv + 4 * i;
        uint8_t* d = rgb + 6 * i;
        const uint8_t* red = tables.red[s[3]];
        const uint8_t* blue = tables.blue[s[1]];
        const double greenU = (128 - s[1]) * 0.391;
        const double greenV = (128 - s[3]) * 0.813;
        d[0] = red[s[0]];
        d[1] = limited_byte(greenU + (s[0] - 16) * 1.164 + greenV);
        d[2] = blue[s[0]];
        d[3] = red[s[2]];
        d[4] = limited_byte(greenU + (s[2] - 16) * 1.164 + greenV);
        d[5] = blue[s[2]];
    }
    if (width % 2 != 0) {
        const int x = width - 1;
        const uint8_t y = yuyv[2 * x];
        const uint8_t u = yuyv[2 * x + 1];
        uint8_t* d = rgb + 3 * x;
        d[0] = tables.red[128][y];
        d[1] = limited_byte((128 - u) * 0.391 + (y - 16) * 1.164);
        d[2] = tables.blue[u][y];
    }
}

namespace {

inline uint8_t luma_of(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint8_t>((1052 * r + 2064 * g + 401 * b + 65536) >> 12);
}
inline uint8_t u_of(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint8_t>((-606 * r - 1191 * g + 1798 * b + 524288) >> 12);
}
inline uint8_t v_of(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint8_t>((1798 * r - 1507 * g - 290 * b + 524288) >> 12);
}

}  // namespace

void rgb_row_to_yuyv(const uint8_t* rgb, uint8_t* yuyv, int width) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* s = rgb + 6 * i;
        uint8_t* d = yuyv + 4 * i;
        d[0] = luma_of(s[0], s[1], s[2]);
        d[1] = u_of(s[0], s[1], s[2]);
        d[2] = luma_of(s[3], s[4], s[5]);
        d[3] = v_of(s[3], s[4], s[5]);
    }
    if (width % 2 != 0) {
        const uint8_t* s = rgb + 3 * (width - 1);
        uint8_t* d = yuyv + 2 * (width - 1);
        d[0] = luma_of(s[0], s[1], s[2]);
        d[1] = u_of(s[0], s[1], s[2]);
    }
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
