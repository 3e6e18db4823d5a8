#pragma once

#include <chrono>

// Phase shifts for tests of the bounded spins of the stage hand-over. A test
// thread busy-waits (it never sleeps) so that it acts before, during or just
// after its partner's spin ends; the threads still synchronise on condition
// variables only.

// Busy-waits for `delay`.
inline void busy_wait(std::chrono::nanoseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The delay of round `round` in a sweep of `steps` even steps over [0, span).
inline std::chrono::nanoseconds sweep_delay(int round, int steps, std::chrono::nanoseconds span) {
    return span * (round % steps) / steps;
}
