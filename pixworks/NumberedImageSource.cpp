/*
 * Emits a numbered series of image files as frames, reading one image ahead. The first image, read
 * by init, fixes the size of the texture and the header; putData copies the waiting image into the
 * texture, fetches the following one and sends the item on. An empty `pending` is the end signal,
 * left by the end of the series, an unreadable file or a change of size, and the next putData acts
 * on it.
 */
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

// Declares the Int member `key` anew with `value`.
void redeclare_int(psv& item, const char* key, int value) {
    // Removing first discards an old member whatever its type, so the declaration settles both
    // type and value.
    item.remove(key, false);
    item.declare(key, value, true);
}

void set_string(psv& item, const char* key, const char* value) {
    psv found;
    // Only an existing String can be assigned in place; a member of another type is replaced.
    if (item.find(key, found) && found.type() == String) {
        found.rString() = value;
        return;
    }
    item.remove(key, false);
    item.declare(key, std::string(value), true);
}

}  // namespace

NumberedImageSource::NumberedImageSource(ImageReader reader, int bytesPerPixel, eMode textureMode,
                                         int texturePerPixel, const char* dataFormat,
                                         const char* videoFormat, bool traceUnreadable)
    : reader(reader),
      bytesPerPixel(bytesPerPixel),
      textureMode(textureMode),
      texturePerPixel(texturePerPixel),
      dataFormat(dataFormat),
      videoFormat(videoFormat),
      traceUnreadable(traceUnreadable) {}

NumberedImageSource::~NumberedImageSource() = default;

bool NumberedImageSource::readCurrent() {
    // Cleared before reading, so a failed read cannot leave the previous image to be emitted
    // twice.
    pending = PendingImage();
    int width = 0;
    int height = 0;
    unsigned char* bytes = nullptr;
    if (reader(sequence.current().c_str(), &width, &height, &bytes) != 1) return false;
    // From here on `pending` owns the reader's buffer.
    pending.bytes.reset(bytes);
    pending.width = width;
    pending.height = height;
    pending.name = sequence.current();
    return true;
}

void NumberedImageSource::init(psv& header) {
    // Dropped first, so if the first image cannot be read, putData refuses items instead of using
    // an old texture.
    texture.reset();
    sequence.configure(header);
    if (!readCurrent()) {
        err("%s", (std::string(className()) + ": the first image file " + sequence.current() +
                   " cannot be read ([load] [name])")
                      .c_str());
    }
    psv outgoing = copyOf(header);
    redeclare_int(outgoing, "dataX", pending.width);
    redeclare_int(outgoing, "dataY", pending.height);
    set_string(outgoing, "dataFormat", dataFormat);
    if (videoFormat != nullptr) {
        outgoing.remove("VideoFormat", false);
        outgoing.declare("VideoFormat", std::string(videoFormat), true);
    }
    // This size becomes the reference that readNext holds later images to.
    dataX = pending.width;
    dataY = pending.height;
    trace_line(std::to_string(dataX), "W+0");
    remake(texture, dataX * texturePerPixel, dataY, 1, textureMode);
    forward(outgoing);
}

void NumberedImageSource::copyPendingToTexture() {
    cArray& pixels = *getPhA(textureHandle(*texture));
    // Source rows are packed without gaps: 640 pixels of 3 bytes put row 2 at byte 3840. Texture
    // rows may be longer, hence the separate getOffset for each.
    const size_t rowBytes = static_cast<size_t>(dataX) * bytesPerPixel;
    PIX_INVARIANT(pending.width == dataX && pending.height == dataY);
    PIX_INVARIANT(pixels.dy >= dataY &&
                  static_cast<size_t>(pixels.dx) * element_size(pixels.type) >= rowBytes);
    for (int y = 0; y < dataY; ++y)
        std::memcpy(pixels.getOffset(0, y, 0), pending.bytes.get() + y * rowBytes, rowBytes);
}

void NumberedImageSource::readNext() {
    if (!readCurrent()) {
        // `pending` is already empty here, so the stream ends whether or not the name is traced.
        if (traceUnreadable) trace_line(sequence.current(), "filename.c_str()");
        return;
    }
    if (pending.width == dataX && pending.height == dataY) return;
    ConsoleLine(std::cerr) << className() << ": " << pending.name << " is " << pending.width << " x "
              << pending.height << " pixels, the sequence's first image " << dataX << " x " << dataY
              << "; the sequence ends here\n";
    // Discarding the odd-sized image makes the next putData take its end branch.
    pending = PendingImage();
}

void NumberedImageSource::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(texture != nullptr);
    if (!pending.bytes) {
        // The end mark goes back to the caller in its own item; nothing is forwarded.
        item["eventType"].rInt() = CT_END;
        trace_text("error read");
        return;
    }
    copyPendingToTexture();
    // The name is saved because `pending` is about to be emptied and refilled with the following
    // image.
    std::string emittedName = pending.name;
    pending = PendingImage();
    // Without a next number `pending` stays empty, so the current frame still goes out and the
    // following call ends the stream.
    if (sequence.next()) readNext();
    psv outgoing = copyOf(item);
    outgoing.declare("handle", static_cast<int>(textureHandle(*texture)), true);
    outgoing.declare("filename", emittedName, true);
    passTimed(outgoing, started);
}
