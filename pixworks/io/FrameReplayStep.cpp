/*
 * Replays recorded frames through one texture that is made again when the frame shape changes.
 * startStream applies the shape of a set-up header at once, while restartStream only notes a
 * recorded one in `restart`. textureFor acts on that note when a fitting frame arrives; until then
 * frameTarget offers no target, and takeFrame exchanges the frame in afterwards.
 */
#include "FrameReplayStep.h"

#include <string>

#include "cArray.h"
#include "err.h"
#include "record_limits.h"

namespace {

// Whether one record can carry a frame of `shape`.
bool fits_a_record(const FrameShape& shape) {
    // The sign tests come first, so bytes() is not asked about a negative size.
    return shape.width >= 0 && shape.height >= 0 && shape.onCpu() && shape.bytes() <= kMaxRecordBytes;
}

bool same_frames(const FrameShape& a, const FrameShape& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height;
}

bool int_member(const psv& header, const char* key, int& value) {
    psv member;
    if (!header.find(key, member) || member.type() != Int) return false;
    value = member.rInt();
    return true;
}

}  // namespace

void FrameReplayStep::startStream(psv& merged) {
    restart.pending = false;
    readFrameSize(merged, checkFormat(merged));
    if (!fits_a_record(frame)) {
        err("%s", (std::string(className()) + ": frames of " + frame.describe() + " do not fit a record").c_str());
    }
    // Compared with the texture's own shape, since `frame` already describes the new header here.
    if (!frames || !same_frames(shape_of(*frames), frame)) remake(frames, frame, 1);
    forward(merged);
}

void FrameReplayStep::restartStream(psv& header) {
    psv format;
    FrameShape announced;
    if (!int_member(header, "dataX", announced.width) || !int_member(header, "dataY", announced.height) ||
        !header.find("dataFormat", format) || format.type() != String) {
        // An incomplete description leaves the texture and any earlier announcement as they were.
        return;
    }
    announced.format = getDataFormat(format.rString());
    if (!fits_a_record(announced)) return;
    if (frames && same_frames(announced, frame)) return;
    restart = {true, announced};
}

cArray& FrameReplayStep::textureFor(const cArray& data) {
    requireSetUp(frames != nullptr);
    if (restart.pending && restart.shape.fits(data)) {
        remake(frames, restart.shape, 1);
        frame = restart.shape;
        restart.pending = false;
    }
    return *getPhA(texture());
}

cArray* FrameReplayStep::frameTarget() {
    // The next frame may already have the announced shape, which the present array was not made
    // for.
    if (!frames || restart.pending) return nullptr;
    cArray* pixels = getPhA(texture());
    return pixels != nullptr && frame.fits(*pixels) ? pixels : nullptr;
}

bool FrameReplayStep::passWithTexture(psv& record, int64_t started) {
    setHandle(record, texture());
    passTimed(record, started);
    return true;
}

std::string FrameReplayStep::takeFrame(cArray& data) {
    // Must come before the mismatch test, because it may replace the `frame` that test uses.
    cArray& pixels = textureFor(data);
    std::string mismatch = frame.mismatch(data, std::string(className()) + ": recorded [data]");
    if (mismatch.empty()) pixels.swap(data);
    return mismatch;
}
