#pragma once

#include <string>

#include "cNameSpace.h"
#include "event_type.h"
#include "psv.h"

// Items as the runner and the sources make them.

// An item that holds only its "eventType".
inline psv make_item(int eventType) {
    psv item;
    item.init(Struct);
    item.declare("eventType", eventType, true);
    return item;
}

// A stream header (1001) of a width x height stream; no "dataFormat" when
// `format` is null.
inline psv make_header(int width, int height, const char* format) {
    psv header = make_item(CT_HEADER);
    header.declare("dataX", width, true);
    header.declare("dataY", height, true);
    if (format != nullptr) header.declare("dataFormat", std::string(format), true);
    return header;
}

// An end item (1003).
inline psv make_end() { return make_item(CT_END); }
