#include "FrameReplayStep.h"

#include "cArray.h"
#include "frame_pixels.h"
#include "recorded_frame.h"

void FrameReplayStep::startStream(psv& merged) {
    readFrameSize(merged);
    eMode mode = checkFormat(merged);
    remake(frames, dataX, dataY, 1, mode);
    forward(merged);
}

void FrameReplayStep::restartStream(psv& header) {
    psv format;
    PixelLayout layout;
    if (!header.isFound("dataX") || !header.isFound("dataY") ||
        !header.find("dataFormat", format) || format.type() != String ||
        !pixel_layout(getDataFormat(format.rString()), layout)) {
        return;
    }
    readFrameSize(header);
    remake(frames, dataX, dataY, 1, getDataFormat(format.rString()));
}

cArray& FrameReplayStep::texturePixels() {
    requireSetUp(frames != nullptr);
    return *getPhA(texture());
}

std::string FrameReplayStep::takeFrame(cArray& data) {
    cArray& pixels = texturePixels();
    std::string mismatch = frame_mismatch(className(), data, pixels);
    if (mismatch.empty()) move_frame(data, pixels);
    return mismatch;
}
