#pragma once

#include <cstdint>

// Wall-clock time in microseconds (steady clock: never jumps back), the clock
// of every step's `time`.
int64_t time_count();
