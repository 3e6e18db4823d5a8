/*
 * Hands frames from a producing thread to a consuming one, with one mutex guarding all state. Byte
 * buffers circulate: push fills one from the spare list, and takeNewest or a drop returns it
 * there. A raised signal implies at least one waiting frame, because each function changes the two
 * together under the lock.
 */
#include "FrameQueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "time_count.h"

void FrameQueue::open(size_t frameCapacity) {
    std::lock_guard<std::mutex> lock(mutex);
    while (!waiting.empty()) dropFront();
    // Reset after the emptying loop, because dropFront counts each frame it removes.
    capacity = frameCapacity;
    dropCount = 0;
    signalled = false;
    isOpen = true;
}

void FrameQueue::close() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = false;
        waiting.clear();
        spare.clear();
        signalled = false;
    }
    frameEvent.notify_all();
}

void FrameQueue::dropFront() {
    spare.push_back(std::move(waiting.front().bytes));
    waiting.pop_front();
    ++dropCount;
}

size_t FrameQueue::push(const uint8_t* bytes, size_t count) {
    // Read before the lock and the copy, so neither delays the time stamp.
    int64_t deliveredAt = time_count();
    std::vector<uint8_t> buffer;
    size_t kept = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!isOpen) return 0;
        kept = std::min(count, capacity);
        if (!spare.empty()) {
            buffer = std::move(spare.back());
            spare.pop_back();
        }
    }
    // The copy runs outside the lock: the stage thread may take meanwhile.
    buffer.resize(kept);
    if (kept > 0) std::memcpy(buffer.data(), bytes, kept);

    size_t waitingNow = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Checked again because the lock was released during the copy: the queue may have been
        // closed, or reopened with a smaller capacity.
        if (!isOpen || kept > capacity) return 0;
        // With three frames waiting, a fourth push drops the oldest and returns 3.
        if (waiting.size() >= kMaxWaiting) dropFront();
        waiting.push_back(CapturedFrame{std::move(buffer), deliveredAt});
        signalled = true;
        waitingNow = waiting.size();
    }
    frameEvent.notify_one();
    return waitingNow;
}

FrameQueue::Taken FrameQueue::takeNewest(std::chrono::milliseconds timeout, CapturedFrame& frame) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!frameEvent.wait_for(lock, timeout, [this] { return signalled || !isOpen; }))
        return Taken::timeout;
    // Tested before touching the deque, which close has emptied.
    if (!isOpen) return Taken::closed;
    while (waiting.size() > 1) dropFront();
    if (frame.bytes.capacity() > 0) spare.push_back(std::move(frame.bytes));
    frame = std::move(waiting.front());
    waiting.pop_front();
    signalled = false;
    return Taken::frame;
}

uint64_t FrameQueue::dropped() const {
    std::lock_guard<std::mutex> lock(mutex);
    return dropCount;
}
