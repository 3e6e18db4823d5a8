#pragma once

#include <immintrin.h>

#include <cstdint>

// Asks for a row of 16-bit samples in cache, one request per 64-byte line
// (the halvings read a row a few rows ahead of the one they sum).
inline void prefetchSampleRow(const uint16_t* row, int width) {
    for (int x = 0; x < width; x += 32) _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
}
