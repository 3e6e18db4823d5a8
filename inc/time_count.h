#pragma once

#include <cstdint>

// Wall-clock time in microseconds (steady clock: never jumps back), the clock
// of every step's `time` and of the runner's timing lines.
int64_t time_count();

// Microseconds as seconds rounded to single precision, the form of every
// timing line (" time = ", width 10, " sec \n").
float seconds_of(int64_t micros);
