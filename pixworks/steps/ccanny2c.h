#pragma once

#include "EdgeChainStep.h"

// Step "ccanny2c": draws the straight runs of the frame's local peaks into
// the frame itself (EdgeChainStep). Edge pixels: markLocalPeaks on the
// smoothed `a`; "OCV"."order", "trl" and "trh" are read but not used.
class CpuCanny2c : public EdgeChainStep {
public:
    CpuCanny2c();
    const char* className() override;

protected:
    void markEdges() override;
};
