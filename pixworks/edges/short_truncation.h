#pragma once

#include <cstddef>

// out[i] := the low 16 bits of values[i] truncated toward zero to a 32-bit
// integer, as static_cast<short>(static_cast<int32_t>(v)) compiles on this
// processor (a value outside the 32-bit range, NaN included, truncates to
// INT32_MIN, whose low bits are 0).
void truncateToShorts(const float* values, short* out, size_t count);
