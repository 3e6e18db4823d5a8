#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "spinning_lock.h"

// Short, bounded spins for the two sides of a stage hand-over. A thread that
// would sleep on a condition variable first spins for a while on an atomic
// that the other side writes, so that when the other side is awake and about
// to deliver, neither a futex wake-up nor a context switch is paid. The spin
// is bounded, and the caller then blocks as before, so an idle thread uses no
// CPU.
//
// A spin checks back-to-back at first (kBusySpin), then gives the processor
// up between checks: with more runnable threads than cores (many stages, a
// loaded machine) the thread it waits for may need this very core, and a
// waiter that stays runnable never pays the wake-up of a sleeping thread,
// which is tens of microseconds on a virtual machine.

// The part of a spin that checks without yielding.
constexpr std::chrono::nanoseconds kBusySpin = std::chrono::microseconds(5);

// How long a waiting side spins before it blocks: 5 us busy, then yielding
// up to 300 us in all (measured at 12 stages on a loaded machine: 20 us busy
// and 70 us in all was 1.5-2x slower, 600 us in all no faster). Zero on a
// single processor, where the other side cannot run while this one spins.
inline std::chrono::nanoseconds hand_over_spin() {
    static const std::chrono::nanoseconds limit = std::thread::hardware_concurrency() > 1
                                                      ? std::chrono::microseconds(300)
                                                      : std::chrono::nanoseconds(0);
    return limit;
}

// Calls `ready` until it returns true or `limit` has passed; returns the last
// result. `ready` is called at least once; after kBusySpin the thread yields
// between calls.
template <class Ready>
bool spin_until(Ready&& ready, std::chrono::nanoseconds limit) {
    if (ready()) return true;
    if (limit.count() <= 0) return false;
    const auto start = std::chrono::steady_clock::now();
    const auto busyEnd = start + std::min(limit, kBusySpin);
    for (;;) {
        // The clock is read once per round of calls, not once per call.
        for (int i = 0; i < 16; ++i) {
            spin_pause();
            if (ready()) return true;
        }
        if (std::chrono::steady_clock::now() >= busyEnd) break;
    }
    const auto end = start + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
        if (ready()) return true;
    }
    return false;
}
