#include "NumberedImageSource.h"

#include <cstring>
#include <iostream>

#include "ConsoleLine.h"
#include "cArray.h"
#include "err.h"
#include "event_type.h"
#include "invariant.h"
#include "trace_line.h"

namespace {

void set_string(psv& item, const char* key, const char* value) {
    psv found;
    if (item.find(key, found) && found.type() == String) {
        found.rString() = value;
        return;
    }
    item.remove(key, false);
    item.declare(key, std::string(value), true);
}

}  // namespace

NumberedImageSource::NumberedImageSource(ImageReader reader, eMode textureMode, const char* dataFormat,
                                         const char* videoFormat, bool traceUnreadable)
    : reader(reader),
      textureMode(textureMode),
      dataFormat(dataFormat),
      videoFormat(videoFormat),
      traceUnreadable(traceUnreadable) {}

NumberedImageSource::~NumberedImageSource() = default;

bool NumberedImageSource::readCurrent() {
    pending = PendingImage();
    int width = 0;
    int height = 0;
    unsigned char* bytes = nullptr;
    if (reader(sequence.current().c_str(), &width, &height, &bytes) != 1) return false;
    pending.bytes.reset(bytes);
    pending.width = width;
    pending.height = height;
    pending.name = sequence.current();
    return true;
}

void NumberedImageSource::init(psv& header) {
    texture.reset();
    sequence.configure(header, className());
    if (!readCurrent()) {
        err("%s", (std::string(className()) + ": the first image file " + sequence.current() +
                   " cannot be read ([load] [name])")
                      .c_str());
    }
    psv outgoing = deepCopy(header);
    frame = FrameShape(pending.width, pending.height, textureMode);
    frame.writeSize(outgoing);
    set_string(outgoing, "dataFormat", dataFormat);
    if (videoFormat != nullptr) {
        outgoing.remove("VideoFormat", false);
        outgoing.declare("VideoFormat", std::string(videoFormat), true);
    }
    trace_line(std::to_string(frame.width), "W+0");
    remake(texture, frame, 1);
    forward(outgoing);
}

void NumberedImageSource::copyPendingToTexture() {
    INVARIANT(pending.width == frame.width && pending.height == frame.height);
    cArray& pixels = texturePixels(*texture);
    if (frame.bytes() > 0) std::memcpy(pixels.data, pending.bytes.get(), frame.bytes());
}

void NumberedImageSource::readNext() {
    if (!readCurrent()) {
        if (traceUnreadable) trace_line(sequence.current(), "filename.c_str()");
        return;
    }
    if (pending.width == frame.width && pending.height == frame.height) return;
    ConsoleLine(std::cerr) << className() << ": " << pending.name << " is " << pending.width << " x "
              << pending.height << " pixels, the sequence's first image " << frame.width << " x " << frame.height
              << "; the sequence ends here\n";
    pending = PendingImage();
}

void NumberedImageSource::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(texture != nullptr);
    if (!pending.bytes) {
        setEventType(item, CT_END);
        trace_text("error read");
        return;
    }
    copyPendingToTexture();
    std::string emittedName = pending.name;
    pending = PendingImage();
    if (sequence.next()) readNext();
    psv outgoing = deepCopy(item);
    outgoing.declare("handle", static_cast<int>(textureHandle(*texture)), true);
    outgoing.declare("filename", emittedName, true);
    passTimed(outgoing, started);
}
