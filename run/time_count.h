#pragma once

#include <cstdint>

// Wall-clock time in microseconds (steady clock: never jumps back).
int64_t time_count();

// Microseconds as seconds rounded to single precision, the form of every
// timing line (" time = ", width 10, " sec \n").
float seconds_of(int64_t micros);
