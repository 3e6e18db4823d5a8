#pragma once

#include <cstdint>

// Returns a zero-filled block of at least n bytes whose start is a multiple of 32,
// or null when the memory cannot be had. Never throws.
void* align_allock(uint64_t n);

// Gives back a block from align_allock; null is ignored.
void align_free(void* start);
