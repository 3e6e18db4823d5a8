/*
 * Fills markBuffer directly from the smoothed a, without a Canny pass.
 */
#include "ccanny2c.h"

#include "local_peaks.h"

CpuCanny2c::CpuCanny2c() : EdgeChainStep("ccanny2c", 1, ChainTraceParams::canny2c()) {}

const char* CpuCanny2c::className() { return "CpuCanny2c"; }

void CpuCanny2c::markEdges() { markLocalPeaks(a, markBuffer.data()); }
