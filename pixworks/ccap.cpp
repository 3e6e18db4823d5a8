/*
 * Feeds a chain without a camera: init makes one texture, and putData passes item copies carrying
 * its handle until an optional limit is exceeded.
 */
#include "ccap.h"

#include "cNameSpace.h"
#include "header_keys.h"

CPUCap::~CPUCap() = default;

const char* CPUCap::className() { return "CPUCap"; }

void CPUCap::init(psv& header) {
    readFrameSize(header);
    frameLimit = optional_int(header, "capture", "count_max", -1);
    remake(frames, dataX, dataY, 1, fmt::u_1x16);
    frameCount = 0;
    declareFormat(header, "CPU::u_1x16", nullptr);
    forward(header);
}

void CPUCap::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(frames != nullptr);
    psv outgoing = copyOf(item);
    setHandle(outgoing, textureHandle(*frames));
    ++frameCount;
    // A negative limit switches the check off. With a limit of 2 the third call marks both items,
    // since the copy was made earlier.
    if (frameLimit >= 0 && frameCount > frameLimit) {
        item["eventType"].rInt() = CT_END;
        outgoing["eventType"].rInt() = CT_END;
    }
    passTimed(outgoing, started);
}
