#pragma once

#include <chrono>
#include <mutex>
#include <thread>

// Tells the core that this thread is spinning (leaves the pipeline to a
// sibling hyper-thread).
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Locks `mutex` for a short critical section: a thread that finds it taken
// retries without sleeping for a few microseconds (the holder is about to let
// go) before it blocks in lock(). Sleeping on a taken lock costs a futex
// wake-up and a context switch, far more than such a section.
inline std::unique_lock<std::mutex> lock_spinning(std::mutex& mutex) {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (lock.owns_lock()) return lock;
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
    do {
        // The clock is read once per round of tries, not once per try.
        for (int i = 0; i < 16; ++i) {
            spin_pause();
            if (lock.try_lock()) return lock;
        }
    } while (std::chrono::steady_clock::now() < end);
    lock.lock();
    return lock;
}
