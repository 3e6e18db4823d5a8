#pragma once

// Hand-made corner lists for the c2rege5 tests: nine corners on a 3 x 3
// lattice of a 64 x 48 frame.

#include <cstring>

#include "cArray.h"

inline constexpr int kWidth = 64;
inline constexpr int kHeight = 48;
inline constexpr int kCorners = 9;

// Corner i of frame f: on a 3 x 3 lattice 15 px apart, moving 0.1 px per
// frame to the right (three frames stay inside the search radius at this
// width); its own descriptor and mask 1000 + i.
inline float corner_x(int i, int f) { return 12.5f + 15.0f * static_cast<float>(i % 3) + 0.1f * static_cast<float>(f); }
inline float corner_y(int i) { return 10.5f + 12.0f * static_cast<float>(i / 3); }

inline cArray vert_of(int f, int count) {
    cArray vert(Float, 3, count, 1);
    for (int i = 0; i < count; ++i) {
        auto* xyz = reinterpret_cast<float*>(vert.getOffset(0, i, 0));
        xyz[0] = corner_x(i, f);
        xyz[1] = corner_y(i);
        xyz[2] = 0.0f;
    }
    return vert;
}

inline cArray attr_of(int count) {
    cArray attr(Char, 56, count, 1);
    for (int i = 0; i < count; ++i) {
        const int32_t mask = 1000 + i;
        std::memcpy(attr.getOffset(0, i, 0), &mask, sizeof(mask));
        float descriptor[12];
        for (int k = 0; k < 12; ++k) descriptor[k] = 0.1f * static_cast<float>((i * 13 + k * 7) % 17);
        std::memcpy(attr.getOffset(8, i, 0), descriptor, sizeof(descriptor));
    }
    return attr;
}

