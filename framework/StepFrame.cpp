#include "StepFrame.h"

#include <string>

#include "err.h"
#include "event_type.h"
#include "handles.h"
#include "header_keys.h"
#include "psv.h"
#include "time_count.h"
#include "trace_line.h"

void StepFrame::readFrameSize(psv& header, eMode format) {
    FrameShape shape = FrameShape::fromHeader(header, className());
    shape.format = format;
    frame = shape;
}

void StepFrame::markNoFormat(psv& header) { setEventType(header, CT_NOFORMAT); }

eMode StepFrame::checkFormat(psv& header, eMode fallback) {
    psv format;
    if (header.find("dataFormat", format) && format.type() == String) {
        eMode mode = getDataFormat(format.rString());
        if (cpu_layout(mode).channels > 0) return mode;
    }
    markNoFormat(header);
    return fallback;
}

void StepFrame::requireFormat(psv& header, eMode required, const char* written) {
    psv format;
    if (!header.find("dataFormat", format) || format.type() != String || getDataFormat(format.rString()) != required) {
        markNoFormat(header);
    }
    header["dataFormat"].rString() = written;
}

void StepFrame::rewriteFormat(psv& header, const char* written) {
    psv format;
    if (header.find("dataFormat", format)) format.rString() = written;
}

void StepFrame::declareFormat(psv& header, const char* format, const char* videoFormat) {
    header.declare("dataFormat", std::string(format), false);
    if (videoFormat != nullptr) header.declare("VideoFormat", std::string(videoFormat), false);
    frame.writeSize(header);
}

void StepFrame::requireSetUp(bool ready) {
    if (!ready) err("%s: data item before any stream header set the step up", className());
}

uint32_t StepFrame::itemHandle(psv& item) { return static_cast<uint32_t>(setup_int(item, "handle", "item")); }

void StepFrame::setHandle(psv& item, uint32_t handle) { set_int_member(item, "handle", static_cast<int>(handle)); }

void StepFrame::goOnAfterFailure() {
    trace_caught();
    noteFailureGoneOn();
}

void StepFrame::passTimed(psv& item, int64_t started) {
    time += time_count() - started;
    forward(item);
}
