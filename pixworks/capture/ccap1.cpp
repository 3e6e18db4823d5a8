/*
 * Captures camera frames on a backend's thread and passes them on from the stage's thread, with a
 * frame queue between the two. init checks the header, opens the device, sizes the queue and the
 * texture from what the device granted, and starts the stream. putData then waits for the newest
 * frame, copies or decodes it into the texture and sends a copy of the item with the texture's
 * handle. A timeout or a closed queue ends the stream instead. Set-up, flush and destruction share
 * one stop routine.
 */
#include "ccap1.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <utility>

#include "V4l2Capture.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "FrameShape.h"
#include "header_keys.h"
#include "jpeg_yuyv.h"
#include "time_count.h"
#include "trace_line.h"

namespace {

// Copies `rows` rows of `rowBytes` bytes, packed at `source`, into the rows
// of `pixels`.
void copy_rows(cArray& pixels, const uint8_t* source, size_t rowBytes, int rows) {
    // The target address is asked for row by row, so the texture's rows may lie further apart than
    // rowBytes.
    for (int y = 0; y < rows; ++y)
        std::memcpy(pixels.getOffset(0, y, 0), source + rowBytes * y, rowBytes);
}

}  // namespace

CPUCap1::CPUCap1() : CPUCap1([] { return std::make_unique<V4l2Capture>(); }) {}

CPUCap1::CPUCap1(BackendFactory factory) : makeBackend(std::move(factory)) {}

CPUCap1::~CPUCap1() { stopDevice(); }

const char* CPUCap1::className() { return "CPUCap1"; }

void CPUCap1::init(psv& header) {
    readFrameSize(header);
    const psv& capture = setup_group(header, "capture", className());
    int32_t maxFrames = setup_int(capture, "count_max", className());
    std::string name = setup_string(capture, "dev_name", className());
    psv videoFormat;
    // An absent "VideoFormat" and the string "YUYV16" both pass; a value of another type is
    // refused before rString is called on it.
    if (header.find("VideoFormat", videoFormat) &&
        !(videoFormat.type() == String && videoFormat.rString() == "YUYV16")) {
        err("[%s] already found", "VideoFormat");
    }
    bool wantJpeg = optional_int(header, "capture", "jpeg", 0, className()) != 0;
    int32_t timeout =
        optional_int(header, "capture", "timeout", kDefaultTimeoutSeconds, className());
    require_at_least(className(), "capture.timeout", timeout, 1);

    // The checks above come first, so a header they reject leaves the earlier device running.
    stopDevice();
    frameCount = 0;
    count_max = maxFrames;
    deviceName = name;
    jpeg = wantJpeg;
    timeoutSeconds = timeout;

    try {
        auto opened = std::make_unique<CaptureDevice>(makeBackend());
        // The request works both ways: open gets the wanted size and coding, and what it leaves
        // there replaces them below.
        CaptureRequest request{frame.width, frame.height, jpeg};
        opened->open(0, request);
        frame.width = request.width;
        frame.height = request.height;
        jpeg = request.jpeg;
        // Uses the granted size, so it must follow open: 640 x 480 gives 1228800, twice the bytes
        // of a YUY2 frame. It must also precede start, after which the callback may push at once.
        queue.open(size_t{4} * static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height));
        opened->start(
            [this](const uint8_t* bytes, size_t count) { videoStreamCallback(bytes, count); });
        // Stored only once the stream runs; if open or start throws, the local pointer destroys
        // the half-opened device.
        device = std::move(opened);
    } catch (const char* text) {
        // Without a camera the run cannot capture anything: fail the set-up.
        trace_line(text != nullptr ? text : "", "thrname");
        queue.close();
        throw;
    }

    // The device is already streaming here, so a failure to make the texture has to stop it before
    // the error leaves init.
    try {
        frame.format = fmt::u_1x16;
        remake(frames, frame, 1);
    } catch (...) {
        stopDevice();
        throw;
    }
    declareFormat(header, "CPU::u_1x16", "YUYV16");
    forward(header);
}

void CPUCap1::videoStreamCallback(const uint8_t* bytes, size_t count) {
    if (queue.push(bytes, count) > 2) std::cout << "i" << std::flush;
}

FrameQueue::Taken CPUCap1::takeNewestFrame() {
    // Can block the stage's thread for the whole timeout. The frame lands in `taken`, where
    // fillTexture reads it.
    return queue.takeNewest(std::chrono::seconds(timeoutSeconds), taken);
}

void CPUCap1::endStream(psv& stageItem, const std::string& why) {
    trace_line(why, "ccap1 ends the stream");
    // Only the stage's own item is marked; nothing is passed on from here.
    setEventType(stageItem, CT_END);
}

bool CPUCap1::fillTexture() {
    cArray& pixels = texturePixels(*frames);
    const size_t rowBytes = frame.rowBytes();
    if (!jpeg) {
        // Rows of 1280 bytes and a height of 480 need 614400 bytes. A longer frame is accepted and
        // its surplus ignored.
        if (taken.bytes.size() < rowBytes * static_cast<size_t>(frame.height)) {
            trace_line(std::to_string(taken.bytes.size()) + " bytes", "short YUY2 frame skipped");
            return false;
        }
        copy_rows(pixels, taken.bytes.data(), rowBytes, frame.height);
        return true;
    }
    int64_t start0 = time_count();
    std::string problem;
    unsigned char* rows = pixels.getOffset(0, 0, 0);
    // The distance between the first two rows gives the stride, including any padding. A frame of
    // one row has no second row to measure, so the plain row length serves.
    const size_t stride = frame.height > 1 ? static_cast<size_t>(pixels.getOffset(0, 1, 0) - rows) : rowBytes;
    bool decoded = decode_jpeg_yuyv_into(taken.bytes.data(), taken.bytes.size(), frame.width, frame.height, rows,
                                         stride, problem);
    if (!decoded) trace_line(problem, "tinyjpeg_get_errorstring(pjpeg)");
    trace_line(std::to_string(time_count() - start0), "time_count() - start0");
    return decoded;
}

void CPUCap1::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(frames != nullptr && device != nullptr);
    switch (takeNewestFrame()) {
        case FrameQueue::Taken::frame:
            break;
        case FrameQueue::Taken::timeout:
            endStream(item, "no frame for " + std::to_string(timeoutSeconds) + " sec");
            return;
        case FrameQueue::Taken::closed:
            endStream(item, "capture stopped");
            return;
    }
    // A skipped frame sends nothing on and does not count towards count_max.
    if (!fillTexture()) return;

    psv outgoing = deepCopy(item);
    setHandle(outgoing, textureHandle(*frames));
    ++frameCount;
    if (frameCount > count_max) {
        setEventType(item, CT_END);
        setEventType(outgoing, CT_END);
    }
    passTimed(outgoing, started);
}

void CPUCap1::stopDevice() {
    // The device goes before the queue, so its thread has ended by the time the queue closes. With
    // no device this only closes the queue, so repeated calls work.
    if (device != nullptr) device->close();
    device.reset();
    queue.close();
}

void CPUCap1::flush(psv& item) {
    trace_text("flush CPUCap1");
    stopDevice();
    CPUBase::flush(item);
}
