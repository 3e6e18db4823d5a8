/*
 * Supplies the marks for the chain tracing of the base step: Canny fills b, the border is cleared
 * before marking so that no mark lies there, and any nonzero value becomes kMarkedPixel.
 */
#include "ccanny2a.h"

#include "canny.h"

CpuCanny2a::CpuCanny2a() : EdgeChainStep("ccanny2a", 2, ChainTraceParams::canny2a()) {}

const char* CpuCanny2a::className() { return "CpuCanny2a"; }

void CpuCanny2a::markEdges() {
    Canny(a, b, trl, trh, order);
    clearTwoPixelBorder(b);
    const float* edges = b.data;
    const int64_t count = int64_t{b.cols} * b.rows;
    for (int64_t i = 0; i < count; ++i) markBuffer[i] = edges[i] != 0.0f ? kMarkedPixel : 0;
}
