/*
 * Stands in for a camera: init prepares one texture and an optional call limit, and putData sends
 * out a copy of the item with that texture's handle.
 */
#include "ccap.h"

#include "cNameSpace.h"
#include "header_keys.h"

CPUCap::~CPUCap() = default;

const char* CPUCap::className() { return "CPUCap"; }

void CPUCap::init(psv& header) {
    readFrameSize(header, fmt::u_1x16);
    frameLimit = optional_int(header, "capture", "count_max", -1, className());
    remake(frames, frame, 1);
    frameCount = 0;
    declareFormat(header, "CPU::u_1x16", nullptr);
    forward(header);
}

void CPUCap::putData(psv& item) {
    int64_t started = time_count();
    requireSetUp(frames != nullptr);
    psv outgoing = deepCopy(item);
    setHandle(outgoing, textureHandle(*frames));
    ++frameCount;
    // The copy already exists here, so both items need the mark. A limit of 0 ends on the first
    // call.
    if (frameLimit >= 0 && frameCount > frameLimit) {
        setEventType(item, CT_END);
        setEventType(outgoing, CT_END);
    }
    passTimed(outgoing, started);
}
