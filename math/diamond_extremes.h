#pragma once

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
namespace diamond_detail {
// By value (std::min returns a reference, which keeps loops from vectorising).
template <class T>
inline T lesser(T a, T b) {
    return b < a ? b : a;
}
template <class T>
inline T greater(T a, T b) {
    return a < b ? b : a;
}
}  // namespace diamond_detail

template <class T>
inline DiamondExtremes<T> diamondExtremes(const T* centre, std::ptrdiff_t stride) {
    using diamond_detail::greater;
    using diamond_detail::lesser;
    const T* up2 = centre - 2 * stride;
    const T* up1 = centre - stride;
    const T* down1 = centre + stride;
    const T* down2 = centre + 2 * stride;
    const T v[13] = {up2[0],    up1[-1],   up1[0],    up1[1],   centre[-2], centre[-1], centre[0],
                     centre[1], centre[2], down1[-1], down1[0], down1[1],   down2[0]};
    T lo = v[0], hi = v[0];
    for (int k = 1; k < 13; ++k) {
        lo = lesser(lo, v[k]);
        hi = greater(hi, v[k]);
    }
    return {lo, hi};
}
