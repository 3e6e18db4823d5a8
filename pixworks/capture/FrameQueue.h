#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// One captured frame: the bytes the device delivered (their count is the
// vector's size, at most the queue's frame capacity) and the steady-clock
// microseconds at which the capture layer handed it over.
struct CapturedFrame {
    std::vector<uint8_t> bytes;
    int64_t deliveredAt = 0;
};

// The hand-over of frames from the capture layer's thread to the stage
// thread, newest first: push (capture thread) appends a copy of the frame and
// raises the frame event; takeNewest (stage thread) keeps the newest frame and
// drops the older ones. The event is a flag under the mutex with a condition
// variable, so a frame pushed before the wait still ends it.
// States: closed (made, or after close: pushes are refused, takeNewest returns
// at once) and open (after open). At most kMaxWaiting frames wait; a push
// beyond that drops the oldest. Buffers of taken and dropped frames are kept
// for later pushes, so streaming allocates only at its start.
class FrameQueue {
public:
    static constexpr size_t kMaxWaiting = 3;

    enum class Taken { frame, timeout, closed };

    // Empties the queue and opens it for frames of at most `capacity` bytes
    // (longer frames are cut); the drop count restarts at 0.
    void open(size_t capacity);
    // Refuses further pushes, empties the queue and wakes a waiting take.
    void close();

    // Capture thread. Copies min(count, capacity) bytes as a new frame and
    // returns the number of frames now waiting (0 when closed: nothing kept).
    size_t push(const uint8_t* bytes, size_t count);

    // Stage thread. Waits up to `timeout` for a frame, then moves the newest
    // one into `frame` (whose old buffer is kept for reuse) and drops the
    // others. Returns timeout when none came in time, closed when the queue
    // is or becomes closed.
    Taken takeNewest(std::chrono::milliseconds timeout, CapturedFrame& frame);

    // Frames dropped unused since open: older than a taken one, or pushed
    // out of a full queue.
    uint64_t dropped() const;

private:
    // Caller holds `mutex`.
    void dropFront();

    mutable std::mutex mutex;
    std::condition_variable frameEvent;
    bool signalled = false;
    bool isOpen = false;
    size_t capacity = 0;
    std::deque<CapturedFrame> waiting;
    std::vector<std::vector<uint8_t>> spare;
    uint64_t dropCount = 0;
};
