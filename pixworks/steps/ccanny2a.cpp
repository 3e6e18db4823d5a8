#include "ccanny2a.h"

#include <algorithm>

#include "canny.h"

CpuCanny2a::CpuCanny2a() : EdgeChainStep("ccanny2a", 2, ChainTraceParams::canny2a()) {}

const char* CpuCanny2a::className() { return "CpuCanny2a"; }

void CpuCanny2a::markEdges() {
    Canny(a, b, trl, trh, order);
    const int width = b.cols, height = b.rows;
    for (int y : {0, 1, height - 2, height - 1}) std::fill(b[y], b[y] + width, 0.0f);
    for (int y = 0; y < height; ++y) {
        float* row = b[y];
        row[0] = row[1] = row[width - 2] = row[width - 1] = 0.0f;
    }
    const float* edges = b.data;
    const int64_t count = int64_t{width} * height;
    for (int64_t i = 0; i < count; ++i) markBuffer[i] = edges[i] != 0.0f ? kMarkedPixel : 0;
}
