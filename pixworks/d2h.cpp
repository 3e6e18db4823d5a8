/*
 * Copies the array under "data" in an item into the step's texture and passes on a copy that
 * carries the texture's handle instead.
 */
#include "d2h.h"

#include <algorithm>
#include <cstring>

#include "cArray.h"
#include "frame_pixels.h"

CpuD2H::~CpuD2H() = default;

const char* CpuD2H::className() { return "CpuD2H"; }

void CpuD2H::init(psv& header) {
    // Saved first, because readFrameSize replaces both values.
    int previousWidth = dataX;
    int previousHeight = dataY;
    readFrameSize(header);
    if (texture && dataX == previousWidth && dataY == previousHeight) {
        forward(header);
        return;
    }
    eMode mode = checkFormat(header);
    remake(texture, dataX, dataY, 1, mode);
    forward(header);
}

void CpuD2H::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(texture != nullptr);
    const cArray& data = item["data"].rCa();
    // The copy below moves raw bytes, so the element types have to agree.
    check_elements(data, texture->mode, "[data]");
    cArray& pixels = *getPhA(textureHandle(*texture));
    // The smaller size bounds the copy; shorter data leaves the rest of the texture as it was.
    int bytes = std::min(data.sizeOf(), pixels.sizeOf());
    if (bytes > 0) std::memcpy(pixels.data, data.data, bytes);
    item.remove("data", true);
    psv outgoing = copyOf(item);
    setHandle(outgoing, textureHandle(*texture));
    passTimed(outgoing, started);
}
