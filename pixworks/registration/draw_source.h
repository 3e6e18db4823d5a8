#pragma once

#include <cstdint>
#include <functional>

// Source of the random draws of the consensus search: each call returns a
// non-negative int. Not shared between threads.
using DrawSource = std::function<int()>;

// The C library's rand(); this code never seeds it.
DrawSource cLibraryDraws();

// TinyMT32 (rng.h) with its published parameters, seeded with seed; each
// draw is one output shifted right by one bit. A copy continues from the
// same position independently.
DrawSource seededDraws(uint32_t seed);
