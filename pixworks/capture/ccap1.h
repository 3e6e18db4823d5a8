#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CaptureBackend.h"
#include "CaptureDevice.h"
#include "CPUBase.h"
#include "FrameQueue.h"

// Step "ccap1": the camera source. Each header opens capture device 0
// (/dev/video0) for YUY2 frames, or motion-JPEG frames with "capture"."jpeg",
// of the header's size at a frame period of 16666 microseconds, and passes the
// header on with the size the device gives (format V4: "dataFormat"
// "CPU::u_1x16" unless present, "VideoFormat" "YUYV16"). The device's thread
// hands every frame to the frame queue; each call on the stage thread takes
// the newest frame (older ones are dropped; "i" shows that the stage falls
// behind), turns it into YUYV16 in the step's one u_1x16 texture (a YUY2
// frame as it is, a motion-JPEG frame decoded by decode_jpeg_yuyv_into) and passes a
// copy of the stage's item naming that texture. After "capture"."count_max"
// data items the next frame leaves as the end item and the stage's item
// carries 1003. No frame within "capture"."timeout" seconds ends the stream
// the same way without a frame; a device that does not open fails the set-up
// with its reason. A frame that is short or does not decode is skipped with a
// trace line. flush stops the device.
// Keys of group "capture": "count_max" (Int, required), "dev_name" (String,
// required, kept), "jpeg" (Int, default 0), "timeout" (Int seconds, default 5,
// at least 1). Runs on its stage's thread; the frame callback on the
// backend's. Owns the device, the queue and the texture array.
class CPUCap1 : public CPUBase {
public:
    using BackendFactory = std::function<std::unique_ptr<CaptureBackend>()>;

    // Captures through V4L2.
    CPUCap1();
    // Captures through the backends that `makeBackend` makes, one per header.
    explicit CPUCap1(BackendFactory makeBackend);
    ~CPUCap1() override;
    const char* className() override;

    // "[%s] not found" for "dataX", "dataY", "capture", "count_max" or
    // "dev_name", "[VideoFormat] already found" for a "VideoFormat" other than
    // "YUYV16", before the device of an earlier header is stopped. A device
    // that does not open is printed with the tag "thrname"; the header still
    // passes on.
    void init(psv& header) override;
    // Takes the stage's item; emits at most one frame per call.
    void putData(psv& item) override;
    // Prints "flush CPUCap1", stops the device, then the common flush.
    void flush(psv& item) override;

    // Frames the queue dropped since the device opened.
    uint64_t framesDropped() const { return queue.dropped(); }

    static constexpr int kDefaultTimeoutSeconds = 5;

private:
    // The frame callback, on the backend's thread.
    void videoStreamCallback(const uint8_t* bytes, size_t count);
    FrameQueue::Taken takeNewestFrame();
    // Writes the taken frame into the texture; false (after a trace line)
    // when it is skipped.
    bool fillTexture();
    void endStream(psv& stageItem, const std::string& why);
    void stopDevice();

    BackendFactory makeBackend;
    std::unique_ptr<CTextureArray> frames;
    int32_t frameCount = 0;
    int32_t count_max = 0;
    bool jpeg = false;
    int32_t timeoutSeconds = kDefaultTimeoutSeconds;
    std::string deviceName;
    FrameQueue queue;
    CapturedFrame taken;
    // Declared last: destroyed first, so its thread ends before the queue.
    std::unique_ptr<CaptureDevice> device;
};
