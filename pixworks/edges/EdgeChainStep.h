#pragma once

#include <cstdint>
#include <vector>

#include "EdgeImageFrame.h"
#include "edge_chains.h"

// What ccanny2a and ccanny2c share: in place, per frame, with `a` already
// holding the frame as floats: with "clear" set the frame becomes 0x8000
// (detection still sees `a`), `a` is smoothed lp0 times, the step marks its
// edge pixels (markEdges), the tracer turns the marks into straight runs,
// their number is printed (" fvertsArray.size()", every frame) and the runs
// are drawn into the frame (drawChainRuns). The item passes on unchanged but
// for its pixels.
//
// Runs on its stage's thread only; owns the mark buffer.
class EdgeChainStep : public EdgeImageFrame {
protected:
    EdgeChainStep(const char* step, int minimumSide, const ChainTraceParams& params);

    void makeBuffers() override;
    void processFrame(uint16_t* samples) override;
    // Fills markBuffer from the smoothed `a`: 0 or kMarkedPixel per pixel,
    // the two outermost rows and columns 0.
    virtual void markEdges() = 0;

    std::vector<int32_t> markBuffer;  // dataX * dataY, the tracer's marks

private:
    ChainTraceParams params;
};
