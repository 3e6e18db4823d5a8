#pragma once

#include <cstdint>

// Returned for a value that cannot be truncated: negative, and one step up
// or down from it stays inside the 32-bit range.
constexpr int32_t kUntruncatable = -2147483647;

// A position, cell coordinate or key truncated toward zero to a 32-bit
// integer. Values that are not finite, or whose magnitude is 2^31 - 1 or
// more, give kUntruncatable; every result r leaves r - 1 and r + 1 inside
// the 32-bit range, so neighbour arithmetic on it cannot overflow. Floats
// widen to double exactly, so this serves float and double values alike.
inline int32_t truncateTowardZero(double v) {
    if (!(v > -2147483647.0 && v < 2147483647.0)) return kUntruncatable;
    return static_cast<int32_t>(v);
}
