/*
 * Screens the items of frame-processing steps before StepBase dispatches them, and gives derived
 * steps shared helpers. When frameIntake names a step, a header with a known format outside its
 * list is refused, and a data item without a frame goes round the step. The helpers read the
 * frame's size and format from the header, check handles, put the step's name in front of error
 * texts and time the work. The shape kept in `frame` by readFrameSize is what declareFormat later
 * writes out.
 */
#include "StepFrame.h"

#include <string>

#include "err.h"
#include "event_type.h"
#include "handles.h"
#include "header_keys.h"
#include "psv.h"
#include "time_count.h"
#include "trace_line.h"

namespace {

// The format code that the header's "dataFormat" names; fmt::none when it is
// missing, no String or unknown.
eMode named_format(const psv& header) {
    psv format;
    if (!header.find("dataFormat", format) || format.type() != String) return fmt::none;
    return getDataFormat(format.rString());
}

bool takes(const eMode (&formats)[4], eMode format) {
    // A list that starts with fmt::none accepts every format.
    if (formats[0] == fmt::none) return true;
    for (eMode taken : formats) {
        // Unused places at the end of a list hold fmt::none, which would match a format of
        // fmt::none; put rules that out before it calls.
        if (taken == format) return true;
    }
    return false;
}

// "u_1x16", "u_1x16 or u_1x16n", "u_1x8, u_1x16 or u_1x16n".
std::string format_list(const eMode (&formats)[4]) {
    int count = 0;
    while (count < 4 && formats[count] != fmt::none) ++count;
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i > 0) list += i + 1 == count ? " or " : ", ";
        list += formatName(formats[i]);
    }
    return list;
}

}  // namespace

void StepFrame::put(psv& item) {
    const FrameIntake intake = frameIntake();
    if (intake.step != nullptr) {
        const int type = item["eventType"].rInt();
        if (type == CT_HEADER) {
            const eMode named = named_format(item);
            // A missing or unknown format is not refused here; the header goes on to init, where
            // checkFormat or requireFormat can deal with it.
            if (named != fmt::none && !takes(intake.formats, named)) refuseFormat(item);
        } else if (type == CT_DATA && !carriesFrame(item)) {
            // Lets the step send on what it holds first, so that this item does not overtake
            // earlier ones.
            passHeld();
            forward(item);
            return;
        }
    }
    StepBase::put(item);
}

StepFrame::FrameIntake StepFrame::frameIntake() const { return {}; }

void StepFrame::passHeld() {}

bool StepFrame::carriesFrame(const psv& item) {
    return item.isFound("handle") || item.isFound("data");
}

const char* StepFrame::stepName() {
    const char* step = frameIntake().step;
    return step != nullptr ? step : className();
}

void StepFrame::refuseFormat(const psv& header) {
    err("%s", (std::string(stepName()) + ": [dataFormat] is " + header["dataFormat"].rString() +
               ", the step takes " + format_list(frameIntake().formats) + " only")
                  .c_str());
}

// The shape is built aside and assigned last: if fromHeader throws, `frame` keeps its former
// value.
void StepFrame::readFrameSize(psv& header, eMode format) {
    FrameShape shape = FrameShape::fromHeader(header, stepName());
    shape.format = format;
    frame = shape;
}

void StepFrame::markNoFormat(psv& header) { setEventType(header, CT_NOFORMAT); }

eMode StepFrame::checkFormat(psv& header, eMode fallback) {
    const eMode mode = named_format(header);
    // Only formats with a CPU channel layout pass. For others the header becomes a CT_NOFORMAT
    // event and the caller goes on with `fallback`.
    if (cpu_layout(mode).channels > 0) return mode;
    markNoFormat(header);
    return fallback;
}

// A String naming another format marks the header but does not stop the work: the entry is still
// replaced by `written`.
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

// Needs `frame` filled in beforehand, since its size goes into the header. A null videoFormat
// leaves "VideoFormat" untouched.
void StepFrame::declareFormat(psv& header, const char* format, const char* videoFormat) {
    header.declare("dataFormat", std::string(format), false);
    if (videoFormat != nullptr) header.declare("VideoFormat", std::string(videoFormat), false);
    frame.writeSize(header);
}

void StepFrame::requireSetUp(bool ready) {
    if (!ready) err("%s: data item before any stream header set the step up", stepName());
}

uint32_t StepFrame::itemHandle(psv& item) {
    if (!item.isFound("handle")) err("%s: [handle] not found", stepName());
    return static_cast<uint32_t>(setup_int(item, "handle", stepName()));
}

uint32_t StepFrame::checkedHandle(psv& item, const FrameShape& shape) {
    const uint32_t handle = itemHandle(item);
    // Errors from checked_pixels are caught as plain text and thrown again under the step's name.
    try {
        checked_pixels(handle, shape);
    } catch (const char* text) {
        throwNamed(text);
    }
    return handle;
}

void StepFrame::throwNamed(const char* text) {
    const std::string prefix = std::string(stepName()) + ": ";
    std::string named = text != nullptr ? text : "";
    // Text that already starts with the step's name is left alone: for a step "A", "bad size"
    // becomes "A: bad size", and "A: bad size" stays.
    if (named.compare(0, prefix.size(), prefix) != 0) named = prefix + named;
    err("%s", named.c_str());
}

void StepFrame::setHandle(psv& item, uint32_t handle) {
    // Without this the item could carry other frame data beside the new handle.
    item.remove("data", false);
    set_int_member(item, "handle", static_cast<int>(handle));
}

void StepFrame::goOnAfterFailure() {
    trace_caught();
    noteFailureGoneOn();
}

void StepFrame::passTimed(psv& item, int64_t started) {
    // Added before forwarding, so the time spent in later steps is not charged to this one.
    time += time_count() - started;
    forward(item);
}
