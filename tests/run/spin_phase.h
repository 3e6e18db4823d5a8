#pragma once

#include <sched.h>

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

// While alive, keeps the calling thread, and the threads it starts meanwhile,
// on the processor it runs on: both sides of a hand-over then share it.
class OnOneProcessor {
public:
    OnOneProcessor() {
        sched_getaffinity(0, sizeof(allowed), &allowed);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
    }
    ~OnOneProcessor() { sched_setaffinity(0, sizeof(allowed), &allowed); }
    OnOneProcessor(const OnOneProcessor&) = delete;
    OnOneProcessor& operator=(const OnOneProcessor&) = delete;

private:
    cpu_set_t allowed;
};
