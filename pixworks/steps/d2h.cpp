/*
 * Moves inline frames into a texture that outlives the single item. init fixes the frame shape and
 * the texture; putData checks each array against that shape before copying it, then sends out a
 * copy of the item that names the texture.
 */
#include "d2h.h"

#include <cstring>
#include <string>

#include "FrameShape.h"
#include "cArray.h"
#include "err.h"

CpuD2H::~CpuD2H() = default;

const char* CpuD2H::className() { return "CpuD2H"; }

StepFrame::FrameIntake CpuD2H::frameIntake() const { return {"d2h", {}}; }

void CpuD2H::init(psv& header) {
    readFrameSize(header, checkFormat(header));
    remakeOnChange(texture, frame, 1);
    forward(header);
}

void CpuD2H::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(texture != nullptr);
    const cArray* data = nullptr;
    try {
        data = &item["data"].rCa();
    } catch (const char* text) {
        throwNamed(text);
    }
    std::string why = frame.mismatch(*data, std::string(stepName()) + ": [data]");
    if (!why.empty()) err("%s", why.c_str());
    cArray& pixels = texturePixels(*texture);
    // An empty array may have no buffer, and memcpy must not get a null pointer even for zero
    // bytes.
    if (data->sizeOf() > 0) std::memcpy(pixels.data, data->data, data->sizeOf());
    // Must follow the memcpy, since data points to the array of this member. Going before
    // deepCopy, it also keeps the pixels from being duplicated.
    item.remove("data", true);
    psv outgoing = deepCopy(item);
    setHandle(outgoing, textureHandle(*texture));
    passTimed(outgoing, started);
}
