#pragma once

#include "EdgeChainStep.h"

// Step "ccanny2a": draws the straight runs of the frame's Canny edges into
// the frame itself (EdgeChainStep). Edge pixels: Canny on the smoothed `a`
// with "OCV"."trl", "trh" and "order", its two outermost rows and columns
// cleared. Frames need at least 2 columns and 2 rows.
class CpuCanny2a : public EdgeChainStep {
public:
    CpuCanny2a();
    const char* className() override;

protected:
    void markEdges() override;
};
