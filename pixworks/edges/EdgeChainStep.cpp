/*
 * Replaces or overlays a frame's pixels with straight runs traced along its edges; the subclass
 * supplies only the marking, between smoothing and tracing.
 */
#include "EdgeChainStep.h"

#include <algorithm>
#include <iomanip>

#include "ConsoleLine.h"
#include "chain_drawing.h"

EdgeChainStep::EdgeChainStep(const char* step, int minimumSide, const ChainTraceParams& params)
    : EdgeImageFrame({step, "OCV", Keys::cannyWithClear, HandOver::inPlace, minimumSide}),
      params(params) {}

void EdgeChainStep::makeBuffers() {
    // Runs at every header, so the buffer follows the new frame size and starts as zeros.
    markBuffer = std::vector<int32_t>(static_cast<size_t>(dataX()) * static_cast<size_t>(dataY()));
}

void EdgeChainStep::processFrame(uint16_t* samples) {
    // Widened before the product, so large sides do not overflow 32 bits.
    const int64_t count = int64_t{dataX()} * dataY();
    if (clear != 0) std::fill(samples, samples + count, uint16_t{0x8000});
    smooth(a, lp0);
    markEdges();
    const ChainRuns fvertsArray = traceEdgeChains(markBuffer.data(), dataX(), dataY(), params);
    ConsoleLine() << std::setw(15) << fvertsArray.size() << " fvertsArray.size()\n";
    drawChainRuns(fvertsArray, samples, dataX(), dataY());
}
