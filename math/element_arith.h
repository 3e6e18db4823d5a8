#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

// Element arithmetic of the Matrix instances. Integer element types wrap
// modulo 2^bits (computed in unsigned 32-bit arithmetic, so nothing overflows
// a signed type); floating-point types use plain arithmetic.

template <typename T>
T wrap_add(T a, T b) {
    if constexpr (std::is_integral_v<T>)
        return static_cast<T>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
    else
        return a + b;
}

template <typename T>
T wrap_sub(T a, T b) {
    if constexpr (std::is_integral_v<T>)
        return static_cast<T>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
    else
        return a - b;
}

template <typename T>
T wrap_mul(T a, T b) {
    if constexpr (std::is_integral_v<T>)
        return static_cast<T>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
    else
        return a * b;
}

// v truncated toward zero into T, clamped to T's range; NaN gives 0. For a
// floating-point T the value is only converted.
template <typename T>
T truncate_to(double v) {
    if constexpr (std::is_integral_v<T>) {
        if (std::isnan(v)) return 0;
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        if (v <= lo) return std::numeric_limits<T>::min();
        if (v >= hi) return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    } else {
        return static_cast<T>(v);
    }
}
