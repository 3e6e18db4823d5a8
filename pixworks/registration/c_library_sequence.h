#pragma once

#include <cstddef>

// Writes the next `count` values of the C library's rand() to out, in
// order: the values `count` calls would return, the sequence continued from
// where it stood and left where those calls would leave it. The library's
// generator is advanced here in one pass (its default 128-byte state, read
// and written back through setstate); with any other state, or until a
// check against rand() itself has agreed once, it calls rand() `count`
// times. Fills run one at a time; a plain rand() from another thread while
// one runs draws from a stand-in state and leaves the sequence as it is.
void drawFromCLibrary(int* out, size_t count);
