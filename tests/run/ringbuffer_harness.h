#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "psv.h"
#include "support/event_items.h"

// Frames and the consumer's wake-up for driving a TBuffer from tests and
// benchmarks.
namespace ringbuffer_harness {

inline psv make_frame(uint32_t handle, int sequence) {
    psv item = make_item(CT_DATA);
    item.declare("handle", static_cast<int>(handle), true);
    item.declare("seq", sequence, true);
    return item;
}

// Stands in for the EVENT_DATA that a stage posts to the ring's consumer after
// each put: the producer posts, the consumer waits for a post it has not seen.
class ConsumerWakeup {
public:
    void post() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++posted;
        }
        cond.notify_one();
    }
    // Blocks until more posts were made than `seen`; returns the new count.
    int64_t waitBeyond(int64_t seen) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return posted > seen; });
        return posted;
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    int64_t posted = 0;
};

}  // namespace ringbuffer_harness
