/*
 * Edits stream headers and hands frames over by exchanging pool handles, on behalf of the steps
 * derived from it. The frame size taken from the header sizes the textures and is later what
 * incoming frames are checked against, so readFrameSize has to run before exchangeIn. An unusable
 * format marks the header instead of stopping the stream.
 */
#include "CpuStep.h"

#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "event_type.h"
#include "frame_pixels.h"
#include "header_keys.h"
#include "invariant.h"

namespace {

// Sets the Int member `key`, declaring it when missing.
void set_int(psv& item, const char* key, int value) {
    // The false keeps an existing member as it is, so the assignment that follows is what replaces
    // an old value.
    item.declare(key, value, false);
    item[key].rInt() = value;
}

}  // namespace

void CpuStep::readFrameSize(psv& header) {
    int width = header["dataX"].rInt();
    int height = header["dataY"].rInt();
    // Both values are checked before either is stored, so a refused header leaves the previous
    // frame size in place. Zero passes.
    require_at_least(className(), "dataX", width, 0);
    require_at_least(className(), "dataY", height, 0);
    dataX = width;
    dataY = height;
}

void CpuStep::markNoFormat(psv& header) { header["eventType"].rInt() = CT_NOFORMAT; }

eMode CpuStep::checkFormat(psv& header, eMode fallback) {
    psv format;
    PixelLayout layout;
    if (header.find("dataFormat", format) && format.type() == String) {
        eMode mode = getDataFormat(format.rString());
        // Only the success of the lookup matters here; the layout itself is dropped.
        if (pixel_layout(mode, layout)) return mode;
    }
    markNoFormat(header);
    return fallback;
}

void CpuStep::requireFormat(psv& header, eMode required, const char* written) {
    psv format;
    if (!header.find("dataFormat", format) || format.type() != String || getDataFormat(format.rString()) != required) {
        markNoFormat(header);
    }
    // Written even into a marked header, so the steps behind see the output format either way.
    header["dataFormat"].rString() = written;
}

void CpuStep::rewriteFormat(psv& header, const char* written) {
    psv format;
    if (header.find("dataFormat", format)) format.rString() = written;
}

void CpuStep::declareFormat(psv& header, const char* format, const char* videoFormat) {
    header.declare("dataFormat", std::string(format), false);
    if (videoFormat != nullptr) header.declare("VideoFormat", std::string(videoFormat), false);
    set_int(header, "dataX", dataX);
    set_int(header, "dataY", dataY);
}

void CpuStep::remake(std::unique_ptr<CTextureArray>& array, int width, int height, int count, eMode mode) {
    // Releasing first keeps the old and new textures from being in memory together; if the
    // allocation throws, the array stays null.
    array.reset();
    array = std::make_unique<CTextureArray>(width, height, count, mode);
}

uint32_t CpuStep::textureHandle(const CTextureArray& array, int slot) {
    PIX_INVARIANT(slot >= 0 && slot < static_cast<int>(array.items.size()) && array.items[slot] != nullptr);
    return array.items[slot]->handle;
}

void CpuStep::requireSetUp(bool ready) {
    if (!ready) err("%s: data item before any stream header set the step up", className());
}

uint32_t CpuStep::itemHandle(psv& item) { return static_cast<uint32_t>(item["handle"].rInt()); }

psv CpuStep::copyOf(psv& item) {
    psv copy;
    copy.init(Struct);
    // The deep copy lets the outgoing item get another handle without changing the incoming one.
    copy.rNs().dup(item.rNs());
    return copy;
}

void CpuStep::setHandle(psv& item, uint32_t handle) { set_int(item, "handle", static_cast<int>(handle)); }

void CpuStep::exchangeIn(psv& item, CTextureArray& into, int slot, eMode mode) {
    uint32_t incoming = itemHandle(item);
    // Checked before the exchange, so a refused frame never gets into the step's texture.
    checked_pixels(incoming, mode, dataX, dataY);
    ex(incoming, textureHandle(into, slot));
}

void CpuStep::passTimed(psv& item, int64_t started) {
    // Added before forwarding, so the work of the steps behind is not counted here.
    time += time_count() - started;
    forward(item);
}
