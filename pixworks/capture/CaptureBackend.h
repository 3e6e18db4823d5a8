#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "CaptureParms.h"
#include "VideoFormatRecord.h"

// Receives one frame on the backend's streaming thread: its bytes from the
// start and their count. The bytes are valid during the call only.
using FrameSink = std::function<void(const uint8_t* bytes, size_t count)>;

// The platform layer under the capture step: one video capture device.
// States: closed -> connected (connect) -> streaming (startStreaming) ->
// connected (stopStreaming) -> closed (disconnect). The calls come from one
// thread (the stage's); the sink runs on the backend's own thread, one frame
// at a time, from startStreaming until stopStreaming returns. A call that
// fails returns false and leaves the reason in problem(). The destructor
// stops and disconnects. Implemented over V4L2 (V4l2Capture) and by the
// tests' synthetic source.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // Opens capture device `index` (V4L2: /dev/video<index>).
    virtual bool connect(int index) = 0;
    virtual bool getVideoFormat(VideoFormatRecord& format) = 0;
    // Asks for the size and coding of `format`; the device may give another
    // one, which getVideoFormat then reports.
    virtual bool setVideoFormat(const VideoFormatRecord& format) = 0;
    virtual bool getCaptureParms(CaptureParms& parms) = 0;
    // Asks for the frame period of `parms`.
    virtual bool setCaptureParms(const CaptureParms& parms) = 0;
    // Starts delivering frames to `sink`. The bytes of a YUY2 frame reach the
    // sink as whole rows without padding.
    virtual bool startStreaming(FrameSink sink) = 0;
    // Returns once the sink has returned for the last time; nothing is
    // delivered after it. Does nothing when not streaming.
    virtual void stopStreaming() = 0;
    // Stops streaming, then closes the device. Does nothing when closed.
    virtual void disconnect() = 0;

    virtual std::string problem() const = 0;
    // The name of capture device `index` (V4L2: its path), for messages.
    virtual std::string deviceName(int index) const = 0;
};
