#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Source of the random draws of the consensus search: each call returns a
// non-negative int. Not shared between threads.
using DrawSource = std::function<int()>;

// The C library's rand(); this code never seeds it.
DrawSource cLibraryDraws();

// out[k] := the next count draws of source, in order; the C library's in
// one pass (drawFromCLibrary), any other source called count times.
void fillDraws(const DrawSource& source, int* out, size_t count);

// TinyMT32 (rng.h) with its published parameters, seeded with seed; each
// draw is one output shifted right by one bit. A copy continues from the
// same position independently.
DrawSource seededDraws(uint32_t seed);
