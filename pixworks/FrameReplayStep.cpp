/*
 * Replays recorded frames through one texture shaped by the stream header. A header met later in
 * the recording does not rebuild that texture at once: restartStream only notes the new shape, and
 * textureFor applies it when a frame of exactly that shape arrives. takeFrame then moves the
 * pixels in, or returns the text of the mismatch and leaves them alone.
 */
#include "FrameReplayStep.h"

#include <string>

#include "cArray.h"
#include "err.h"
#include "frame_pixels.h"
#include "record_limits.h"
#include "recorded_frame.h"

namespace {

// Whether one record can carry a frame of width x height pixels of `mode`.
bool fits_a_record(int width, int height, eMode mode) {
    PixelLayout layout;
    if (width < 0 || height < 0 || !pixel_layout(mode, layout)) return false;
    // Widening the first factor makes the whole product 64-bit: 40000 x 40000 pixels of three
    // one-byte channels are 4,800,000,000 bytes, more than a 32-bit int holds.
    int64_t bytes = int64_t{width} * height * layout.channels * element_size(layout.element);
    return bytes <= kMaxRecordBytes;
}

bool int_member(const psv& header, const char* key, int& value) {
    psv member;
    if (!header.find(key, member) || member.type() != Int) return false;
    value = member.rInt();
    return true;
}

}  // namespace

void FrameReplayStep::startStream(psv& merged) {
    // A shape noted during the previous stream must not be applied to this one.
    restart.pending = false;
    readFrameSize(merged);
    eMode mode = checkFormat(merged);
    if (!fits_a_record(dataX, dataY, mode)) {
        err("%s", (std::string(className()) + ": frames of " + std::to_string(dataX) + " x " +
                   std::to_string(dataY) + " pixels do not fit a record")
                      .c_str());
    }
    remake(frames, dataX, dataY, 1, mode);
    forward(merged);
}

void FrameReplayStep::restartStream(psv& header) {
    psv format;
    int width = 0;
    int height = 0;
    // A header without a complete shape changes nothing; the current texture stays in use.
    if (!int_member(header, "dataX", width) || !int_member(header, "dataY", height) ||
        !header.find("dataFormat", format) || format.type() != String) {
        return;
    }
    eMode mode = getDataFormat(format.rString());
    if (!fits_a_record(width, height, mode)) return;
    if (frames && frames->mode == mode && width == dataX && height == dataY) return;
    restart = {true, width, height, mode};
}

cArray& FrameReplayStep::textureFor(const cArray& data) {
    requireSetUp(frames != nullptr);
    PixelLayout layout;
    // Rows count elements, not pixels: a noted width of 640 with three channels needs data.dx to
    // be 1920. A frame of any other shape leaves the change pending and is compared with the
    // present texture.
    if (restart.pending && pixel_layout(restart.mode, layout) && data.type == layout.element &&
        data.dx == restart.width * layout.channels && data.dy == restart.height && data.dz == 1) {
        remake(frames, restart.width, restart.height, 1, restart.mode);
        dataX = restart.width;
        dataY = restart.height;
        restart.pending = false;
    }
    return *getPhA(texture());
}

std::string FrameReplayStep::takeFrame(cArray& data) {
    cArray& pixels = textureFor(data);
    std::string mismatch = frame_mismatch(className(), data, pixels);
    if (mismatch.empty()) move_frame(data, pixels);
    return mismatch;
}
