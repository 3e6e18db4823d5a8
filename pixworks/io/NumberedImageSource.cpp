/*
 * Feeds a stream from a series of image files, holding one image back. init reads the first file
 * to learn the frame size; putData emits the held image and loads its successor, so an empty
 * `pending` marks the end. With three files, init reads the first, calls one to three emit them,
 * the third finding no successor, and the fourth ends the stream. Later files may go through the
 * frame decoder, whose array `frameBytes` trades places with the texture's; the plain reader
 * handles the first file and what the decoder declines.
 */
#include "NumberedImageSource.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cArray.h"
#include "err.h"
#include "event_type.h"
#include "invariant.h"
#include "trace_line.h"
#include "whole_file.h"

namespace {

// Overwrites a String in place but removes a member of another type first, because declaring a key
// that is already there throws.
void set_string(psv& item, const char* key, const char* value) {
    psv found;
    if (item.find(key, found) && found.type() == String) {
        found.rString() = value;
        return;
    }
    item.remove(key, false);
    item.declare(key, std::string(value), true);
}

// True when there is no file of that name (a name that cannot be looked up
// for another reason is not missing).
bool is_missing(const std::string& name) {
    std::error_code error;
    return !std::filesystem::exists(name, error) && !error;
}

[[noreturn]] void end_on_failure(const char* step, const std::string& failure) {
    err("%s", (std::string(step) + ": " + failure + "; the stream ends here").c_str());
}

}  // namespace

// The format names are kept as pointers, so the strings passed in must outlive the step.
NumberedImageSource::NumberedImageSource(ImageReader reader, eMode textureMode,
                                         const char* dataFormat, const char* videoFormat,
                                         bool traceFailedRead, FrameDecoder frameDecoder)
    : reader(reader),
      frameDecoder(frameDecoder),
      textureMode(textureMode),
      dataFormat(dataFormat),
      videoFormat(videoFormat),
      traceFailedRead(traceFailedRead),
      readAhead(frameDecoder) {}

NumberedImageSource::~NumberedImageSource() = default;

bool NumberedImageSource::decodesIntoFrames() const {
    return frameDecoder != nullptr && texture != nullptr && frame.bytes() > 0;
}

bool NumberedImageSource::readCurrentIntoFrame() {
    if (!decodesIntoFrames()) return false;
    const cArray& pixels = texturePixels(*texture);
    // The shapes can differ on first use or after a new header; otherwise the block received in
    // the last exchange is reused.
    if (!frameBytes.sameShape(pixels)) frameBytes.reinit(pixels.type, pixels.dx, pixels.dy, pixels.dz);
    const std::string& name = sequence.current();
    size_t size = 0;
    std::string why;
    // The reason is dropped here: on false, readCurrent turns to the reader, which supplies its
    // own.
    if (!readWholeFile(name.c_str(), fileBytes, size, why)) return false;
    return readAhead.take(name, fileBytes.data(), size, frameBytes) ||
           frameDecoder(fileBytes.data(), size, frame.width, frame.height, frameBytes.data);
}

void NumberedImageSource::readAheadOfPending() {
    if (!decodesIntoFrames() || !pending.held()) return;
    // A copy is advanced, so the real sequence stays on the pending file.
    FileSequence after = sequence;
    std::vector<std::string> names;
    while (static_cast<int>(names.size()) < FrameReadAhead::kFiles && after.next())
        names.push_back(after.current());
    readAhead.start(names, texturePixels(*texture), frame.width, frame.height);
}

bool NumberedImageSource::readCurrent(std::string& why) {
    // Cleared before the attempt, so a failed read leaves nothing pending and the next putData
    // ends the stream.
    pending = PendingImage();
    if (readCurrentIntoFrame()) {
        pending.width = frame.width;
        pending.height = frame.height;
        pending.inFrame = true;
        pending.name = sequence.current();
        return true;
    }
    int width = 0;
    int height = 0;
    unsigned char* bytes = nullptr;
    if (reader(sequence.current().c_str(), &width, &height, &bytes, why) != 1) return false;
    pending.bytes.reset(bytes);
    pending.width = width;
    pending.height = height;
    pending.name = sequence.current();
    return true;
}

void NumberedImageSource::init(psv& header) {
    // Without a texture decodesIntoFrames is false, which sends the first file to the reader; the
    // frame size of an earlier stream must not be imposed on the new one.
    texture.reset();
    sequence.configure(header, className());
    std::string why;
    if (!readCurrent(why)) {
        err("%s", (std::string(className()) + ": the first image file " + sequence.current() +
                   " cannot be read ([load] [name]): " + why)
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
    readAheadOfPending();
    forward(outgoing);
}

void NumberedImageSource::copyPendingToTexture() {
    INVARIANT(pending.width == frame.width && pending.height == frame.height);
    cArray& pixels = texturePixels(*texture);
    if (pending.inFrame) {
        // Made of the texture's shape by the read just before.
        INVARIANT(frameBytes.type == pixels.type && frameBytes.sizeOf() == pixels.sizeOf() &&
                  frameBytes.dx == pixels.dx && frameBytes.dy == pixels.dy);
        // Afterwards `frameBytes` holds the texture's former block, the target for the next file.
        pixels.swap(frameBytes);
        return;
    }
    if (frame.bytes() > 0) std::memcpy(pixels.data, pending.bytes.get(), frame.bytes());
}

void NumberedImageSource::readNext() {
    std::string why;
    if (!readCurrent(why)) {
        if (traceFailedRead) trace_line(sequence.current(), "filename.c_str()");
        // Returning with nothing pending is the regular end of the sequence.
        if (is_missing(sequence.current())) return;
        end_on_failure(className(), sequence.current() + " cannot be read: " + why);
    }
    if (pending.width == frame.width && pending.height == frame.height) return;
    std::string failure = pending.name + " is " + std::to_string(pending.width) + " x " +
                          std::to_string(pending.height) + " pixels, the sequence's first image " +
                          std::to_string(frame.width) + " x " + std::to_string(frame.height);
    // Cleared only after the message has used it, and before the throw, so an image of the wrong
    // size cannot reach copyPendingToTexture.
    pending = PendingImage();
    end_on_failure(className(), failure);
}

void NumberedImageSource::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(texture != nullptr);
    if (!pending.held()) {
        setEventType(item, CT_END);
        trace_text("error read");
        return;
    }
    // The image and its name must leave `pending` before readNext, which overwrites both and may
    // decode into `frameBytes`.
    copyPendingToTexture();
    std::string emittedName = pending.name;
    pending = PendingImage();
    if (sequence.next()) {
        try {
            readNext();
        } catch (const char*) {
            // The image already in the texture is still passed on below; as nothing is pending,
            // the following call ends the stream.
            goOnAfterFailure();
        }
        readAheadOfPending();
    }
    psv outgoing = deepCopy(item);
    outgoing.declare("handle", static_cast<int>(textureHandle(*texture)), true);
    outgoing.declare("filename", emittedName, true);
    passTimed(outgoing, started);
}
