/*
 * Converts single pixel rows between packed YUYV, RGB and 16-bit samples. The functions keep no
 * state, and each works on one row of `width` pixels in buffers the caller provides. In YUYV an
 * even pixel carries U and the odd one after it V, so an odd width leaves a last pixel without V.
 * The 16-bit samples are offset by 32768, which stands for zero.
 */
#include "colour_rows.h"

#include <cmath>

namespace {

// Limits before the cast, because converting an out-of-range float to a byte is undefined. The
// fraction is cut off: 254.9 gives 254.
inline uint8_t limited_byte(double value) {
    float f = static_cast<float>(value);
    if (f > 255.0f) f = 255.0f;
    if (f < 0.0f) f = 0.0f;
    return static_cast<uint8_t>(f);
}

// The V byte of the pair that starts at the even pixel `even`.
inline int pair_v(const uint8_t* yuyv, int even, int width) {
    // A lone last pixel has no V byte to read, so it gets 128, the neutral chroma value.
    return even + 1 < width ? yuyv[2 * even + 3] : 128;
}

}  // namespace

// Both pixels of a pair share the chroma terms and differ only in luma. With U and V at 128 those
// terms vanish, so Y 235 gives 219 * 1.164 = 254.9 and the grey 254.
void yuyv_row_to_rgb(const uint8_t* yuyv, uint8_t* rgb, int width) {
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* s = yuyv + 4 * i;
        uint8_t* d = rgb + 6 * i;
        const double red = (s[3] - 128) * 1.596;
        const double greenU = (128 - s[1]) * 0.391;
        const double greenV = (128 - s[3]) * 0.813;
        const double blue = (s[1] - 128) * 2.018;
        const double luma0 = (s[0] - 16) * 1.164;
        const double luma1 = (s[2] - 16) * 1.164;
        d[0] = limited_byte(red + luma0);
        d[1] = limited_byte(greenU + luma0 + greenV);
        d[2] = limited_byte(blue + luma0);
        d[3] = limited_byte(red + luma1);
        d[4] = limited_byte(greenU + luma1 + greenV);
        d[5] = limited_byte(blue + luma1);
    }
    // Without a V byte, V counts as 128: red is luma alone and green loses its V term.
    if (width % 2 != 0) {
        const int x = width - 1;
        const int u = yuyv[2 * x + 1];
        const double luma = (yuyv[2 * x] - 16) * 1.164;
        uint8_t* d = rgb + 3 * x;
        d[0] = limited_byte(luma);
        d[1] = limited_byte((128 - u) * 0.391 + luma);
        d[2] = limited_byte((u - 128) * 2.018 + luma);
    }
}

void rgb_row_to_yuyv(const uint8_t* rgb, uint8_t* yuyv, int width) {
    for (int x = 0; x < width; ++x) {
        const int32_t r = rgb[3 * x];
        const int32_t g = rgb[3 * x + 1];
        const int32_t b = rgb[3 * x + 2];
        // Fixed point with 12 fraction bits; 65536 adds 16 and 524288 below adds 128. White gives
        // 962371 >> 12 = 234. Luma stays within 16 to 234 and chroma within 16 to 239, so no
        // limiting is needed.
        const int32_t y = (1052 * r + 2064 * g + 401 * b + 65536) >> 12;
        // Chroma comes from the pixel itself, U at even and V at odd positions, without averaging
        // over the pair.
        const int32_t chroma = (x & 1) == 0 ? (-606 * r - 1191 * g + 1798 * b + 524288) >> 12
                                            : (1798 * r - 1507 * g - 290 * b + 524288) >> 12;
        yuyv[2 * x] = static_cast<uint8_t>(y);
        yuyv[2 * x + 1] = static_cast<uint8_t>(chroma);
    }
}

void yuyv_row_channel(const uint8_t* yuyv, uint16_t* samples, int width, int channel) {
    for (int x = 0; x < width; ++x) {
        const int even = x & ~1;
        int byte;
        // Channel 0 is Y, 1 is V and every other value U. Both pixels of a pair get the same
        // chroma sample.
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
        // The root can reach the square root of 3, so results exceed the byte range: white gives
        // 441 above the offset, 33209.
        samples[x] = static_cast<uint16_t>(m * 255.0f + 32768.0f);
    }
}

void grey_row_to_rgb(const uint16_t* samples, uint8_t* rgb, int width, int window, int level) {
    // A window of 0 would divide by zero; a scale of 1 instead makes a hard step at the level.
    const float scale = window == 0 ? 1.0f : static_cast<float>(1.0 / window);
    for (int x = 0; x < width; ++x) {
        const int64_t d = static_cast<int64_t>(samples[x]) - 32768 - level;
        const float f = static_cast<float>(d) * scale;
        // The level maps to mid-grey. With window 256 and level 128, sample 32768 gives 0, 32896
        // gives 127 and 33024 gives 255.
        const double scaled = (static_cast<double>(f) + 0.5) * 255.0;
        int g;
        // Both limits are tested before the cast, since a small window can push the value far
        // outside the byte range.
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
