#pragma once

#include <cstdint>

// The wall clock that seeds the core's time-seeded shuffles: microseconds
// since the epoch (seconds x 1000000 + microseconds). Tests install a clock
// of their own; null restores the wall clock. Without one, the environment
// variable RECON_CLOCK (microseconds) fixes the clock for the process, so
// that a run through `run` repeats its shuffles. Set on the step's thread while
// no stage runs; read from any thread.
using MicrosecondClock = int64_t (*)();
void setReconClock(MicrosecondClock clock);
int64_t reconMicroseconds();
