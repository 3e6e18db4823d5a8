/*
 * Turns a stream header into the 16-bit frame shape, refusing empty sizes first.
 */
#include "fill_frame.h"

#include "event_type.h"
#include "header_keys.h"
#include "psv.h"

FrameShape read_fill_frame(psv& header, const char* step) {
    const FrameShape announced = FrameShape::fromHeader(header, step);
    require_at_least(step, "dataX", announced.width, 1);
    require_at_least(step, "dataY", announced.height, 1);
    // Marks the caller's own header, which FillStep::init then forwards.
    if (announced.format == fmt::none) setEventType(header, CT_NOFORMAT);
    return FrameShape(announced.width, announced.height, fmt::u_1x16);
}
