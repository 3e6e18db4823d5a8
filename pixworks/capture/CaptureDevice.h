#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CaptureBackend.h"

// What the capture step asks of a device, and, after CaptureDevice::open,
// what the device gives: the frame size and the coding (jpeg: motion-JPEG
// frames, else YUY2).
struct CaptureRequest {
    int32_t width = 0;
    int32_t height = 0;
    bool jpeg = false;
};

// The capture step's device: sets a backend up for the step's request and
// streams its frames to the step's frame callback. States: closed -> open
// (open: connected, format and frame period set) -> streaming (start) ->
// closed (close). Used by the stage thread; owns the backend, whose thread
// runs the callback while streaming.
class CaptureDevice {
public:
    static constexpr uint32_t kFramePeriodMicroseconds = 16666;
    // Largest frame side a device may report.
    static constexpr int32_t kMaxSide = 16384;

    explicit CaptureDevice(std::unique_ptr<CaptureBackend> backend);
    ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Connects capture device `driverIndex`, prints its format record, asks
    // for the request's size and coding (a refusal prints "Could not set
    // WM_CAP_SET_VIDEOFORMAT " and keeps the device's format), prints the
    // format again and writes the device's size and coding into `request`;
    // then prints the capture parameters, asks for a frame period of 16666
    // microseconds and prints them again. Throws one of the step's texts
    // ("error init WM_CAP_DRIVER_CONNECT" followed by a blank and the device's
    // name, and the "bisize Could not ..." family), after a trace line with
    // the backend's reason, or a text for a
    // device whose frames are neither YUY2 nor motion JPEG or whose size is
    // outside 1 .. kMaxSide; the device is then closed again.
    void open(int driverIndex, CaptureRequest& request);
    // Starts streaming to `frameCallback` and prints "init OK!!!!!!!!!!!!!!!!!!!!11";
    // throws "WM_CAP_SEQUENCE_NOFILE " (the device is then closed).
    void start(FrameSink frameCallback);
    // Stops streaming (the callback has returned for the last time when this
    // returns) and disconnects. Does nothing when closed.
    void close();

    bool isOpen() const { return connected; }

private:
    [[noreturn]] void fail(const std::string& text);

    std::unique_ptr<CaptureBackend> backend;
    bool connected = false;
};
