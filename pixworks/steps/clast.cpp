/*
 * Forwards headers but no data items, which end in putData.
 */
#include "clast.h"

const char* CpuLast::className() { return "CpuLast"; }

void CpuLast::init(psv& header) { forward(header); }

void CpuLast::putData(psv&) {
    int64_t started = time_count();
    time += time_count() - started;
}
