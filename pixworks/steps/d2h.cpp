#include "d2h.h"

#include <cstring>

#include "cArray.h"
#include "err.h"
#include "FrameShape.h"

CpuD2H::~CpuD2H() = default;

const char* CpuD2H::className() { return "CpuD2H"; }

void CpuD2H::init(psv& header) {
    FrameShape previous = frame;
    readFrameSize(header, previous.format);
    if (!texture || frame.width != previous.width || frame.height != previous.height) {
        frame.format = checkFormat(header);
        remake(texture, frame, 1);
    }
    forward(header);
}

void CpuD2H::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(texture != nullptr);
    const cArray& data = item["data"].rCa();
    std::string why = frame.mismatch(data, std::string(className()) + ": [data]");
    if (!why.empty()) err("%s", why.c_str());
    cArray& pixels = texturePixels(*texture);
    if (data.sizeOf() > 0) std::memcpy(pixels.data, data.data, data.sizeOf());
    item.remove("data", true);
    psv outgoing = deepCopy(item);
    setHandle(outgoing, textureHandle(*texture));
    passTimed(outgoing, started);
}
