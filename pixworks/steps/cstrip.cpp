/*
 * Strips two members from each data item in place, with the removals inside the timed span.
 */
#include "cstrip.h"

const char* CpuStrip::className() { return "CpuStrip"; }

void CpuStrip::init(psv& header) { forward(header); }

void CpuStrip::putData(psv& item) {
    int64_t started = time_count();
    item.remove("handle", false);
    item.remove("visu", false);
    passTimed(item, started);
}
