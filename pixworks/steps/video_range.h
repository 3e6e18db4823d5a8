#pragma once

#include <cstdint>

// The BT.601 video-range coefficients of the colour rows (colour_rows.h), in
// the integers both paths of each kernel compute with.
namespace video_range {

// To RGB: 1000 times a channel's value, X = kLuma (Y - 16) + the chroma terms.
constexpr int32_t kLuma = 1164;
constexpr int32_t kRedV = 1596;
constexpr int32_t kGreenU = -391;
constexpr int32_t kGreenV = -813;
constexpr int32_t kBlueU = 2018;
// The largest X whose channel is below 256.
constexpr int32_t kTopX = 255999;
// floor(X / 1000) = floor(floor(X / 8) / 125), and floor(q / 125) =
// (q kDiv125) >> kDiv125Shift exactly for 0 <= q < 59074.
constexpr int32_t kDiv125 = 33555;
constexpr int kDiv125Shift = 22;

// floor(X / 1000) limited to 0..255.
inline uint8_t channel_byte(int32_t x) {
    x = x < 0 ? 0 : (x > kTopX ? kTopX : x);
    return static_cast<uint8_t>(((x >> 3) * kDiv125) >> kDiv125Shift);
}

// The chroma terms of one pixel pair.
struct Chroma {
    int32_t red;
    int32_t green;
    int32_t blue;
    Chroma(int u, int v)
        : red(kRedV * (v - 128)),
          green(kGreenU * (u - 128) + kGreenV * (v - 128)),
          blue(kBlueU * (u - 128)) {}
    // Writes R, G, B of the pixel of luma `y`.
    void toRgb(int y, uint8_t* rgb) const {
        const int32_t luma = kLuma * (y - 16);
        rgb[0] = channel_byte(luma + red);
        rgb[1] = channel_byte(luma + green);
        rgb[2] = channel_byte(luma + blue);
    }
};

// From RGB, scaled by 4096 and rounded down after the offset: Y from every
// pixel, U from even pixels, V from odd ones, each (c_r R + c_g G + c_b B +
// offset) >> 12, always within 16..240.
struct Weights {
    int32_t red;
    int32_t green;
    int32_t blue;
    int32_t offset;
    uint8_t of(int32_t r, int32_t g, int32_t b) const {
        return static_cast<uint8_t>((red * r + green * g + blue * b + offset) >> 12);
    }
};
constexpr Weights kY{1052, 2064, 401, 16 << 12};
constexpr Weights kU{-606, -1191, 1798, 128 << 12};
constexpr Weights kV{1798, -1507, -290, 128 << 12};

}  // namespace video_range
