/*
 * Takes a capture backend through a fixed setup: connect, negotiate the format, negotiate the
 * frame period, then stream. After each request open reads the settings back, because a device may
 * accept a request and still choose other values, and the caller's request is overwritten with
 * what was granted. A failed step goes through fail, which closes the device before it throws; a
 * refused format is only traced.
 */
#include "CaptureDevice.h"

#include <string>
#include <utility>

#include "err.h"
#include "invariant.h"
#include "trace_line.h"

CaptureDevice::CaptureDevice(std::unique_ptr<CaptureBackend> captureBackend)
    : backend(std::move(captureBackend)) {
    INVARIANT(backend != nullptr);
}

CaptureDevice::~CaptureDevice() { close(); }

void CaptureDevice::fail(const std::string& text) {
    // The reason is fetched before close, whose calls go to the same backend. err comes last
    // because control does not return from it.
    std::string reason = backend->problem();
    if (!reason.empty()) trace_line(reason, "capture device");
    close();
    err("%s", text.c_str());
}

void CaptureDevice::open(int driverIndex, CaptureRequest& request) {
    close();
    if (!backend->connect(driverIndex))
        fail("error init WM_CAP_DRIVER_CONNECT " + backend->deviceName(driverIndex));
    // Set before the remaining steps, since close does nothing while this is false and a later
    // fail would leave the backend connected.
    connected = true;

    VideoFormatRecord format;
    if (!backend->getVideoFormat(format)) fail("bisize Could not get WM_CAP_GET_VIDEOFORMAT ");
    printBitmapInfoHeader(format);
    format.biPlanes = 1;
    format.biBitCount = request.jpeg ? 24 : 16;
    format.biCompression = request.jpeg ? kCodeMJPG : kCodeYUY2;
    format.biWidth = request.width;
    format.biHeight = request.height;
    // Multiplied in 64 bits: 640 x 480 at 16 bits gives 614400 bytes, but 16384 x 16384 x 24 would
    // overflow 32 bits before the division by 8.
    format.biSizeImage = static_cast<uint32_t>(static_cast<int64_t>(format.biWidth) *
                                               format.biHeight * format.biBitCount / 8);
    if (!backend->setVideoFormat(format)) trace_text("Could not set WM_CAP_SET_VIDEOFORMAT ");

    if (!backend->getVideoFormat(format)) fail("bisize Could not get WM_CAP_GET_VIDEOFORMAT ");
    printBitmapInfoHeader(format);
    if (format.biCompression != kCodeYUY2 && format.biCompression != kCodeMJPG) {
        fail("capture: the device gives neither YUY2 nor motion-JPEG frames");
    }
    if (format.biWidth < 1 || format.biWidth > kMaxSide || format.biHeight < 1 ||
        format.biHeight > kMaxSide) {
        fail("capture: the device gives a frame size outside 1 .. 16384");
    }
    request.width = format.biWidth;
    request.height = format.biHeight;
    request.jpeg = format.biCompression == kCodeMJPG;

    CaptureParms parms;
    if (!backend->getCaptureParms(parms)) fail("bisize Could not get WM_CAP_GET_SEQUENCE_SETUP ");
    printCaptureParms(parms);
    parms.fYield = 1;
    parms.dwRequestMicroSecPerFrame = kFramePeriodMicroseconds;
    if (!backend->setCaptureParms(parms)) fail("bisize Could not get WM_CAP_SET_SEQUENCE_SETUP ");
    if (!backend->getCaptureParms(parms)) fail("bisize Could not get WM_CAP_GET_SEQUENCE_SETUP ");
    printCaptureParms(parms);
}

void CaptureDevice::start(FrameSink frameCallback) {
    INVARIANT(connected && frameCallback);
    if (!backend->startStreaming(std::move(frameCallback))) fail("WM_CAP_SEQUENCE_NOFILE ");
    trace_text("init OK!!!!!!!!!!!!!!!!!!!!11");
}

void CaptureDevice::close() {
    if (!connected) return;
    backend->stopStreaming();
    backend->disconnect();
    connected = false;
}
