// The capture hand-over under load: frames pouring in while the stage takes,
// stops and restarts (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "capture_rig.h"
#include "capture_test_frames.h"

// Puts the hand-over between the capture thread and the stage under load, first on FrameQueue
// alone and then through CPUCap1 with a source that delivers without waiting for allow. Frames may
// be lost under this load, but those that arrive must be whole and in rising order. Whether the
// stream ends by an end item or by deleting the step, the device must be disconnected afterwards.
TEST(FrameQueueStress, StageTakesOnlyNewerFramesWhileTheCameraPushes) {
    FrameQueue queue;
    queue.open(sizeof(uint32_t));
    constexpr uint32_t kFrames = 20000;
    std::thread camera([&] {
        for (uint32_t value = 1; value <= kFrames; ++value) {
            queue.push(reinterpret_cast<const uint8_t*>(&value), sizeof value);
        }
    });
    CapturedFrame frame;
    uint32_t last = 0;
    bool ordered = true;
    while (last < kFrames) {
        // A timeout breaks the loop, so a lost last frame shows as a failed check below and not as
        // an endless wait.
        if (queue.takeNewest(std::chrono::seconds(30), frame) != FrameQueue::Taken::frame) break;
        uint32_t value = 0;
        std::memcpy(&value, frame.bytes.data(), sizeof value);
        // Gaps are fine, repeats and steps back are not: 1, 4, 9 passes, while 4, 4 fails.
        ordered = ordered && value > last;
        last = value;
    }
    camera.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(last, kFrames) << "the newest frame always arrives";
    queue.close();
}

TEST(CaptureStepStress, StoppingWhileFramesPourInEndsCleanlyEveryTime) {
    TestCaptureSettings settings;
    settings.framesPerSecond = -1;  // as fast as the thread can
    CaptureRig rig(settings);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        psv stage = stage_item();
        std::string output = stdout_of([&] {
            psv header = capture_header(16, 8, 1000);
            rig.step.put(header);
            for (int call = 0; call < 3; ++call) rig.step.put(stage);
            psv end = make_end();
            rig.step.put(end);  // flush stops the device while the callback runs
        });
        EXPECT_EQ(rig.source->connectedNow(), 0);
    }
    // Three calls in each of 20 rounds; the limit of 1000 is never reached, so no end frame comes
    // in between.
    EXPECT_EQ(rig.out.count(CT_DATA), 60);
    for (const PassedItem* frame : rig.out.ofType(CT_DATA)) {
        int index = test_frame_index(frame->pixels, false);
        // The index comes from the picture and the last pixel must belong to it. A buffer
        // overwritten halfway would mix two frames and fail.
        EXPECT_EQ(sample_at<uint16_t>(frame->pixels, 15, 7), yuyv_test_word(index, 15, 7))
            << "a whole frame";
    }
}

TEST(CaptureStepStress, StepDeletedWhileStreamingStopsItsDevice) {
    // CaptureRig does this in its constructor; here the step is built without a rig, so the pool
    // is set up by hand first.
    harness_pool();
    TestCaptureSettings settings;
    settings.framesPerSecond = -1;
    auto source = TestCaptureSource::make(settings);
    for (int round = 0; round < 10; ++round) {
        Collector out;
        auto step = std::make_unique<CPUCap1>([source] { return source->makeBackend(); });
        step->setNext(&out);
        stdout_of([&] {
            psv header = capture_header(16, 8, 1000);
            step->put(header);
            psv stage = stage_item();
            step->put(stage);
        });
        // No end item was put, so the destructor alone must stop the device; otherwise the capture
        // thread would call into a deleted step.
        stdout_of([&] { step.reset(); });
        EXPECT_EQ(source->connectedNow(), 0);
    }
}

TEST(CaptureStepStress, PacedSourcePassesWholeFramesInOrder) {
    TestCaptureSettings settings;
    settings.framesPerSecond = 1000;
    CaptureRig rig(settings);
    psv stage = stage_item();
    stdout_of([&] {
        psv header = capture_header(32, 16, 40);
        rig.step.put(header);
        // The source runs at its own pace, so nothing is released by hand, and 100 calls leave
        // ample room for the 40 frames.
        run_stage(rig.step, stage, 100);
    });
    int last = -1;
    std::vector<const PassedItem*> frames = rig.out.ofType(CT_DATA);
    ASSERT_EQ(frames.size(), 40u);
    for (const PassedItem* frame : frames) {
        int index = test_frame_index(frame->pixels, false);
        EXPECT_GT(index, last);
        last = index;
        EXPECT_EQ(sample_at<uint16_t>(frame->pixels, 31, 15), yuyv_test_word(index, 31, 15));
    }
}
