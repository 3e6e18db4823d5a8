/*
 * Streams video from a V4L2 device node through driver buffers mapped into memory. Buffers
 * circulate: startStreaming maps and queues them, the streaming thread dequeues a filled one,
 * passes its bytes to the sink and queues it again. The thread sleeps in poll on both the device
 * and an eventfd, which lets stopStreaming end it when no frame arrives. Formats pass through
 * getVideoFormat, which also stores the row layout the thread uses, so it has to run after a
 * format change and before streaming starts.
 */
#include "V4l2Capture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Translates the two codings the capture step knows; another code passes through unchanged, so the
// caller can see it and reject it.
uint32_t record_code(uint32_t pixelFormat) {
    if (pixelFormat == V4L2_PIX_FMT_YUYV) return kCodeYUY2;
    if (pixelFormat == V4L2_PIX_FMT_MJPEG) return kCodeMJPG;
    return pixelFormat;
}

uint32_t pixel_format(uint32_t recordCode) {
    if (recordCode == kCodeYUY2) return V4L2_PIX_FMT_YUYV;
    if (recordCode == kCodeMJPG) return V4L2_PIX_FMT_MJPEG;
    return recordCode;
}

}  // namespace

V4l2Capture::V4l2Capture(std::string devicePrefix) : prefix(std::move(devicePrefix)) {}

// Joins the streaming thread before the members it uses are destroyed.
V4l2Capture::~V4l2Capture() { disconnect(); }

// Reads errno, so it must run straight after the failing call and before any cleanup that could
// change it. Callers whose check fails without a system error set errno themselves first.
bool V4l2Capture::failed(const char* what) {
    reason = path + ": " + what + ": " + std::strerror(errno);
    return false;
}

int V4l2Capture::control(unsigned long request, void* argument) {
    int result;
    do {
        result = ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

bool V4l2Capture::connect(int index) {
    disconnect();
    reason.clear();
    path = deviceName(index);
    // Non-blocking mode makes VIDIOC_DQBUF return EAGAIN when no buffer is ready; the loop in
    // stream relies on this.
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failed("cannot open");
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        errno = ENODEV;
        failed("not a device");
        disconnect();
        return false;
    }
    v4l2_capability capability{};
    if (control(VIDIOC_QUERYCAP, &capability) != 0) {
        failed("not a video device");
        disconnect();
        return false;
    }
    // capabilities covers the whole physical device, which may have several nodes; device_caps,
    // when present, describes just the opened node.
    uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                     : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        errno = ENODEV;
        failed("no video capture with streaming");
        disconnect();
        return false;
    }
    return true;
}

bool V4l2Capture::getVideoFormat(VideoFormatRecord& format) {
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(VIDIOC_G_FMT, &current) != 0) return failed("VIDIOC_G_FMT");
    const v4l2_pix_format& pix = current.fmt.pix;
    // Kept for stream, which needs the real row stride to find padding. setVideoFormat does not
    // update these fields.
    pixelFormat = pix.pixelformat;
    width = pix.width;
    height = pix.height;
    bytesPerLine = pix.bytesperline;
    format.biWidth = static_cast<int32_t>(std::min<uint32_t>(pix.width, INT32_MAX));
    format.biHeight = static_cast<int32_t>(std::min<uint32_t>(pix.height, INT32_MAX));
    format.biPlanes = 1;
    format.biBitCount = pix.pixelformat == V4L2_PIX_FMT_YUYV    ? 16
                        : pix.pixelformat == V4L2_PIX_FMT_MJPEG ? 24
                                                                : 0;
    format.biCompression = record_code(pix.pixelformat);
    format.biSizeImage = pix.sizeimage;
    return true;
}

bool V4l2Capture::setVideoFormat(const VideoFormatRecord& format) {
    v4l2_format wanted{};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Starts from the current format, so fields not set below keep the driver's values.
    if (control(VIDIOC_G_FMT, &wanted) != 0) return failed("VIDIOC_G_FMT");
    wanted.fmt.pix.width = static_cast<uint32_t>(std::max(format.biWidth, 0));
    wanted.fmt.pix.height = static_cast<uint32_t>(std::max(format.biHeight, 0));
    wanted.fmt.pix.pixelformat = pixel_format(format.biCompression);
    wanted.fmt.pix.field = V4L2_FIELD_ANY;
    // Zero leaves the stride and the image size to the driver.
    wanted.fmt.pix.bytesperline = 0;
    wanted.fmt.pix.sizeimage = 0;
    // The driver may adjust the size or coding and still report success, so true does not mean the
    // exact format was granted.
    if (control(VIDIOC_S_FMT, &wanted) != 0) return failed("VIDIOC_S_FMT");
    return true;
}

bool V4l2Capture::getCaptureParms(CaptureParms& parms) {
    v4l2_streamparm stream{};
    stream.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parms.fYield = 1;
    parms.wNumVideoRequested = kBufferCount;
    if (control(VIDIOC_G_PARM, &stream) != 0) {
        // These two errors are taken to mean that the device has no such control. That counts as
        // success, and setCaptureParms then skips its request.
        if (errno != ENOTTY && errno != EINVAL) return failed("VIDIOC_G_PARM");
        hasFramePeriod = false;
        return true;
    }
    const v4l2_captureparm& capture = stream.parm.capture;
    hasFramePeriod = (capture.capability & V4L2_CAP_TIMEPERFRAME) != 0;
    if (capture.timeperframe.denominator != 0) {
        // A period of 1/30 second gives 1 * 1000000 / 30 = 33333 microseconds. The product is
        // formed in 64 bits, and a zero denominator leaves the field as it was.
        parms.dwRequestMicroSecPerFrame = static_cast<uint32_t>(
            uint64_t{capture.timeperframe.numerator} * 1000000u / capture.timeperframe.denominator);
    }
    if (capture.readbuffers != 0) parms.wNumVideoRequested = capture.readbuffers;
    return true;
}

bool V4l2Capture::setCaptureParms(const CaptureParms& parms) {
    if (!hasFramePeriod || parms.dwRequestMicroSecPerFrame == 0) return true;
    v4l2_streamparm stream{};
    stream.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The period is passed as a fraction of a second: 16666 / 1000000 is about 60 frames per
    // second.
    stream.parm.capture.timeperframe.numerator = parms.dwRequestMicroSecPerFrame;
    stream.parm.capture.timeperframe.denominator = 1000000;
    if (control(VIDIOC_S_PARM, &stream) != 0) return failed("VIDIOC_S_PARM");
    return true;
}

bool V4l2Capture::startStreaming(FrameSink sink) {
    stopStreaming();
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (control(VIDIOC_REQBUFS, &request) != 0) return failed("VIDIOC_REQBUFS");
    // The driver may grant another number of buffers than requested, so the loop below follows
    // request.count.
    if (request.count == 0) {
        errno = ENOMEM;
        return failed("VIDIOC_REQBUFS");
    }
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (control(VIDIOC_QUERYBUF, &buffer) != 0) {
            failed("VIDIOC_QUERYBUF");
            releaseBuffers();
            return false;
        }
        void* start =
            mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (start == MAP_FAILED) {
            failed("mmap");
            releaseBuffers();
            return false;
        }
        // Recorded before queueing, so releaseBuffers also unmaps this buffer if VIDIOC_QBUF
        // fails.
        buffers.push_back(MappedBuffer{start, buffer.length});
        if (control(VIDIOC_QBUF, &buffer) != 0) {
            failed("VIDIOC_QBUF");
            releaseBuffers();
            return false;
        }
    }
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        failed("eventfd");
        releaseBuffers();
        return false;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(VIDIOC_STREAMON, &type) != 0) {
        failed("VIDIOC_STREAMON");
        releaseBuffers();
        return false;
    }
    // Cleared before the thread starts, because an earlier stop leaves it true and the new thread
    // would end at once.
    stopping = false;
    streamer = std::thread([this, frameSink = std::move(sink)] { stream(frameSink); });
    return true;
}

void V4l2Capture::stream(FrameSink sink) {
    // YUYV takes two bytes per pixel: at width 640 a row holds 1280 bytes, so a stride of 1344
    // means 64 bytes of padding to remove.
    const bool packRows = pixelFormat == V4L2_PIX_FMT_YUYV && bytesPerLine > 2 * width;
    std::vector<uint8_t> packed(packRows ? size_t{2} * width * height : 0);
    pollfd watched[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (!stopping) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stopping takes precedence over a frame that is ready at the same moment.
        if (stopping || (watched[1].revents & POLLIN)) return;
        if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        if (!(watched[0].revents & POLLIN)) continue;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (control(VIDIOC_DQBUF, &buffer) != 0) {
            if (errno == EAGAIN) continue;
            return;
        }
        if (buffer.index < buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
            const MappedBuffer& mapped = buffers[buffer.index];
            const uint8_t* bytes = static_cast<const uint8_t*>(mapped.start);
            size_t count = std::min<size_t>(buffer.bytesused, mapped.length);
            if (packRows) {
                // Counts complete rows only. With a stride of 1344, a buffer holding 100 rows and
                // 500 further bytes yields 100 rows, or 128000 packed bytes at width 640.
                size_t rows = std::min<size_t>(height, count / bytesPerLine);
                for (size_t y = 0; y < rows; ++y) {
                    std::memcpy(packed.data() + y * 2 * width, bytes + y * bytesPerLine,
                                size_t{2} * width);
                }
                bytes = packed.data();
                count = rows * 2 * width;
            }
            // Runs before the buffer is queued again, since the driver may overwrite it from then
            // on.
            sink(bytes, count);
        }
        if (control(VIDIOC_QBUF, &buffer) != 0) return;
    }
}

void V4l2Capture::stopStreaming() {
    if (streamer.joinable()) {
        // Set before the wake-up, so the thread finds it true when poll returns. The join below
        // means this function must not be called from the sink.
        stopping = true;
        uint64_t one = 1;
        ssize_t written = write(wakeFd, &one, sizeof one);
        (void)written;
        // The thread reads the mapped buffers, so it has to end before they are unmapped. A thread
        // that ended by itself is still joinable and is collected here too.
        streamer.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        control(VIDIOC_STREAMOFF, &type);
    }
    releaseBuffers();
}

void V4l2Capture::releaseBuffers() {
    // Unmapped first, because a driver can refuse to free buffers that are still mapped. Also
    // serves as the cleanup for a start that failed halfway.
    for (const MappedBuffer& mapped : buffers) munmap(mapped.start, mapped.length);
    if (!buffers.empty()) {
        v4l2_requestbuffers none{};
        none.count = 0;
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        control(VIDIOC_REQBUFS, &none);
    }
    buffers.clear();
    if (wakeFd >= 0) ::close(wakeFd);
    wakeFd = -1;
}

void V4l2Capture::disconnect() {
    // Comes before closing fd, which the thread and the buffer release still use. Resetting fd to
    // -1 makes a repeated call harmless.
    stopStreaming();
    if (fd >= 0) ::close(fd);
    fd = -1;
}
