#pragma once

#include <algorithm>
#include <cstddef>

// The smallest and the largest of the 13 elements of the diamond |dx| + |dy|
// <= 2 around one element of a row-major image, the centre included:
// (0, 0), (+-1, 0), (+-2, 0), (0, +-1), (0, +-2) and (+-1, +-1). Each caller
// applies its own comparison to them (a local-peak mark, a class test, a
// mid-range edge test).
template <class T>
struct DiamondExtremes {
    T min;
    T max;
};

// `centre` points at the element, `stride` is the row stride in elements.
// The caller keeps the centre at least two rows and two columns inside the
// image; nothing is checked here, so that per-pixel loops stay tight.
template <class T>
inline DiamondExtremes<T> diamondExtremes(const T* centre, std::ptrdiff_t stride) {
    const T* up2 = centre - 2 * stride;
    const T* up1 = centre - stride;
    const T* down1 = centre + stride;
    const T* down2 = centre + 2 * stride;
    const T values[13] = {up2[0],     up1[-1],   up1[0],    up1[1],    centre[-2],
                          centre[-1], centre[0], centre[1], centre[2], down1[-1],
                          down1[0],   down1[1],  down2[0]};
    T lo = values[0], hi = values[0];
    for (int k = 1; k < 13; ++k) {
        lo = std::min(lo, values[k]);
        hi = std::max(hi, values[k]);
    }
    return {lo, hi};
}
