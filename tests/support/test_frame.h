#pragma once

#include <cstdint>

// The 16-bit pixel (x, y) of frame `frame` that the test source "tsource"
// emits; tests recompute it to check the frames that arrive.
inline uint16_t test_pixel(int frame, int x, int y) {
    return static_cast<uint16_t>(frame * 131 + x * 7 + y * 13);
}
