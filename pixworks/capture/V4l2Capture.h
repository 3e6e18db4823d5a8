#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "CaptureBackend.h"

// The capture backend over Video4Linux2: device N is "<prefix>N" (by default
// /dev/videoN), frames stream through memory-mapped driver buffers, and a
// thread of its own hands each completed buffer to the sink (bytes used,
// capped at the buffer; buffers the driver marks as broken are requeued
// unseen; YUYV rows with padding are packed first). The thread ends when
// stopStreaming wakes it, or by itself when the device fails (unplugged):
// then no more frames arrive. Devices without frame-period control take the
// capture parameters as they are.
class V4l2Capture : public CaptureBackend {
public:
    explicit V4l2Capture(std::string devicePrefix = "/dev/video");
    ~V4l2Capture() override;

    bool connect(int index) override;
    bool getVideoFormat(VideoFormatRecord& format) override;
    bool setVideoFormat(const VideoFormatRecord& format) override;
    bool getCaptureParms(CaptureParms& parms) override;
    bool setCaptureParms(const CaptureParms& parms) override;
    bool startStreaming(FrameSink sink) override;
    void stopStreaming() override;
    void disconnect() override;
    std::string problem() const override { return reason; }
    std::string deviceName(int index) const override { return prefix + std::to_string(index); }

    static constexpr unsigned kBufferCount = 4;

private:
    struct MappedBuffer {
        void* start = nullptr;
        size_t length = 0;
    };

    // Sets `reason` to "<path>: <what>: <errno text>" and returns false.
    bool failed(const char* what);
    // ioctl, repeated while interrupted.
    int control(unsigned long request, void* argument);
    void stream(FrameSink sink);
    void releaseBuffers();

    std::string prefix;
    std::string path;
    std::string reason;
    int fd = -1;
    int wakeFd = -1;
    bool hasFramePeriod = false;
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;
    std::vector<MappedBuffer> buffers;
    std::thread streamer;
    std::atomic<bool> stopping{false};
};
