#pragma once

#include "CPUBase.h"
#include "FillStep.h"

// Step "cpaint" (class CpuCPaint): counts the corner points of a frame by the
// luma under them. For every point (x, y) of the item's "vert" (a Float array
// of dimensions (3, N, 1), point i at floats 3i and 3i + 1) the pixel at
// (x, y) truncated toward zero counts as black (luma 0), white (luma 255, its
// chroma byte then becomes 0) or other; points outside the frame or not
// finite are skipped and not counted. Prints N (width 15) and " size" when
// "vert" is usable, then " cntB", " cntW" and " cntU", each count in width 15,
// on every frame; a missing or unusable "vert" (not a Float array with first
// dimension 3) gives three zero counts and no " size" line. Passes the item
// itself on. No keys besides the frame's.
class CpuCPaint : public FillStep<CPUBase> {
public:
    CpuCPaint();
    const char* className() override;

protected:
    void readKeys(const psv&) override {}
    void remakeResources() override {}
    void processFrame(psv& item, cArray& pixels) override;
    bool passesItself() const override { return true; }
};
