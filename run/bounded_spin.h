#pragma once

#include <chrono>
#include <mutex>
#include <thread>

// Short, bounded spins for the two sides of a stage hand-over. A thread that
// would sleep on a condition variable first spins for a while on an atomic
// that the other side writes, so that when the other side is awake and about
// to deliver, neither a futex wake-up nor a context switch is paid. The spin
// is bounded, and the caller then blocks as before, so an idle thread uses no
// CPU.

// How long a waiting side spins before it blocks: about what one sleep and
// wake-up round trip costs, so spinning at most doubles the cost of a wait
// that ends up blocking. Zero on a single processor, where the other side
// cannot run while this one spins.
inline std::chrono::nanoseconds hand_over_spin() {
    static const std::chrono::nanoseconds limit = std::thread::hardware_concurrency() > 1
                                                      ? std::chrono::microseconds(20)
                                                      : std::chrono::nanoseconds(0);
    return limit;
}

// Tells the core that this thread is spinning (leaves the pipeline to a
// sibling hyper-thread).
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Calls `ready` until it returns true or `limit` has passed; returns the last
// result. `ready` is called at least once.
template <class Ready>
bool spin_until(Ready&& ready, std::chrono::nanoseconds limit) {
    if (ready()) return true;
    if (limit.count() <= 0) return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The clock is read once per round of calls, not once per call.
        for (int i = 0; i < 16; ++i) {
            spin_pause();
            if (ready()) return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

// Locks `mutex` for one of the ring's short critical sections: a thread that
// finds it taken retries without sleeping for a few microseconds (the holder
// is about to let go) before it blocks in lock().
inline std::unique_lock<std::mutex> lock_spinning(std::mutex& mutex) {
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    if (!spin_until([&lock] { return lock.try_lock(); }, std::chrono::microseconds(5))) lock.lock();
    return lock;
}
