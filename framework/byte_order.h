#pragma once

#include <cstdint>
#include <cstring>

// Reverses the bytes of one field of width 1, 2, 4 or 8 in place.
inline void reverse_bytes(void* field, int width) {
    uint8_t* b = static_cast<uint8_t*>(field);
    for (int i = 0, j = width - 1; i < j; ++i, --j) {
        uint8_t t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
}

// Reverses every element of width bytes in a block of count elements.
void reverse_elements(void* block, int64_t count, int width);
