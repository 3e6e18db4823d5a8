// The newest-frame queue between the capture thread and the stage thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FrameQueue.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Tests FrameQueue alone: open sets the byte capacity, push stores a frame and returns how many
// wait, and takeNewest hands out the latest or says why it has none. Filling a frame with a single
// value lets its content tell which push it came from. The last two tests use a second thread to
// check that close and push each end a wait.
std::vector<uint8_t> frame_of(uint8_t value, size_t count) {
    return std::vector<uint8_t>(count, value);
}

size_t push(FrameQueue& queue, const std::vector<uint8_t>& bytes) {
    return queue.push(bytes.data(), bytes.size());
}

}  // namespace

TEST(FrameQueue, TakeGivesTheNewestFrameAndDropsTheOlderOnes) {
    FrameQueue queue;
    queue.open(64);
    std::vector<size_t> waiting;
    for (uint8_t value = 1; value <= 5; ++value) waiting.push_back(push(queue, frame_of(value, 8)));
    EXPECT_EQ(waiting, (std::vector<size_t>{1, 2, 3, 3, 3})) << "at most three frames wait";

    CapturedFrame frame;
    ASSERT_EQ(queue.takeNewest(seconds(1), frame), FrameQueue::Taken::frame);
    EXPECT_EQ(frame.bytes, frame_of(5, 8));
    EXPECT_GT(frame.deliveredAt, 0);
    // Five were pushed and three could wait, so two were lost on the way in; taking the newest
    // discarded two more, which makes 4.
    EXPECT_EQ(queue.dropped(), 4u);
    EXPECT_EQ(queue.takeNewest(milliseconds(1), frame), FrameQueue::Taken::timeout)
        << "the queue is empty now";
    EXPECT_EQ(frame.bytes, frame_of(5, 8)) << "a timeout leaves the last frame alone";
}

TEST(FrameQueue, EachFrameKeepsItsOwnByteCountCappedAtTheCapacity) {
    FrameQueue queue;
    queue.open(16);
    CapturedFrame frame;
    struct Case {
        const char* name;
        size_t pushed;
        size_t kept;
    } cases[] = {{"short frame", 5, 5},
                 {"exact frame", 16, 16},
                 {"long frame", 40, 16},
                 {"empty frame", 0, 0},
                 {"short after long", 3, 3}};
    // All cases reuse one queue and one CapturedFrame, so a size left over from a longer frame
    // would show. An empty frame still counts as a frame, with 0 bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push(queue, frame_of(9, c.pushed));
        ASSERT_EQ(queue.takeNewest(seconds(1), frame), FrameQueue::Taken::frame);
        EXPECT_EQ(frame.bytes.size(), c.kept);
    }
}

TEST(FrameQueue, ClosedQueueRefusesFramesAndWakesAWaitingTake) {
    FrameQueue queue;
    CapturedFrame frame;
    EXPECT_EQ(push(queue, frame_of(1, 4)), 0u) << "a queue never opened keeps nothing";
    EXPECT_EQ(queue.takeNewest(seconds(5), frame), FrameQueue::Taken::closed);

    queue.open(8);
    FrameQueue::Taken result = FrameQueue::Taken::frame;
    // The 30 seconds are only a limit. Whether close comes before or during the wait, the answer
    // must be closed.
    std::thread stage([&] { result = queue.takeNewest(seconds(30), frame); });
    queue.close();
    // The thread writes result and frame, so they may be read only after the join.
    stage.join();
    EXPECT_EQ(result, FrameQueue::Taken::closed);
    EXPECT_EQ(push(queue, frame_of(2, 4)), 0u);

    queue.open(8);
    push(queue, frame_of(3, 4));
    ASSERT_EQ(queue.takeNewest(seconds(1), frame), FrameQueue::Taken::frame)
        << "open again after close";
    EXPECT_EQ(frame.bytes, frame_of(3, 4));
    EXPECT_EQ(queue.dropped(), 0u) << "open restarts the drop count";
}

TEST(FrameQueue, FramePushedByAnotherThreadEndsTheWait) {
    FrameQueue queue;
    queue.open(8);
    CapturedFrame frame;
    // The push may land before or after the wait begins; both orders must return the frame.
    std::thread camera([&] { push(queue, frame_of(7, 8)); });
    FrameQueue::Taken result = queue.takeNewest(seconds(30), frame);
    camera.join();
    ASSERT_EQ(result, FrameQueue::Taken::frame);
    EXPECT_EQ(frame.bytes, frame_of(7, 8));
}
