#pragma once

// The synthetic capture source of the capture tests and benchmarks: makes
// capture backends (the layer under CPUCap1) that deliver frames from a
// thread of their own, and lets the test see and steer what they do.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CaptureBackend.h"

struct TestCaptureSettings {
    // The size the device gives; 0: the size asked for.
    int width = 0;
    int height = 0;
    // Frames per second; 0: a frame only for each credit given by allow();
    // below 0: as fast as the thread can.
    double framesPerSecond = 0;
    // Frames delivered before the source falls silent (it stays connected);
    // below 0: no limit.
    int frameLimit = -1;
    // Motion-JPEG frames without their Huffman tables.
    bool stripHuffmanTables = false;
    // Bytes appended to every frame.
    size_t extraBytes = 0;
    // Indices of frames delivered broken: a YUY2 frame cut to half, a JPEG
    // cut after its first third.
    std::set<int> brokenFrames;
    // Makes the bytes of frame `index` in place of the frames of
    // capture_test_frames.h, when set.
    std::function<std::vector<uint8_t>(int index, int width, int height, bool jpeg)> frameMaker;
    // The call that fails: "connect", "getVideoFormat", "setVideoFormat",
    // "getCaptureParms", "setCaptureParms", "startStreaming"; "": none.
    std::string failingCall;
};

class TestCaptureSource : public std::enable_shared_from_this<TestCaptureSource> {
public:
    static std::shared_ptr<TestCaptureSource> make(TestCaptureSettings settings);

    // A new backend over this source (CPUCap1's factory calls it once per
    // header).
    std::unique_ptr<CaptureBackend> makeBackend();

    // Gives the source `frames` more frames to deliver (framesPerSecond 0).
    void allow(int frames);
    // Waits until `count` frames have been delivered in all, or `limit` passed.
    bool waitDelivered(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

    int delivered() const;
    // Steady-clock microseconds at which frame `index` was handed to the sink.
    int64_t deliveredAt(int index) const;
    int backendsMade() const;
    // Backends connected now, and most connected at the same time.
    int connectedNow() const;
    int mostConnectedAtOnce() const;
    // The request of the last setVideoFormat and setCaptureParms.
    VideoFormatRecord lastFormatAsked() const;
    uint32_t lastFramePeriodAsked() const;

    const TestCaptureSettings settings;

    // Used by the backends.
    explicit TestCaptureSource(TestCaptureSettings settings);
    mutable std::mutex mutex;
    std::condition_variable changed;
    int credits = 0;
    int deliveredCount = 0;
    int made = 0;
    int connectedCount = 0;
    int connectedMost = 0;
    std::vector<int64_t> deliveryTimes;
    VideoFormatRecord asked;
    uint32_t periodAsked = 0;
};
