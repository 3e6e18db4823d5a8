/*
 * Forwards the header and each item untouched, keeping no state.
 */
#include "cpu.h"

const char* CpuAff::className() { return "CpuAff"; }

void CpuAff::init(psv& header) { forward(header); }

void CpuAff::putData(psv& item) { forward(item); }
