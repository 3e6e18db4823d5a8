#pragma once

#include "EdgeImageFrame.h"

// Step "ccanny": replaces every frame by its Canny edge map. `a` is
// smoothed lp0 times ("OCV"."lp0"), Canny runs with "OCV"."trl" and "trh"
// (floored, swapped when low > high) and the aperture "OCV"."order", and
// each sample becomes 0x80FF on an edge, 0x8000 elsewhere. Prints order,
// trh and trl before Canny and the image's columns and rows after it, five
// lines a frame whatever the message level. Copy and exchange: the item
// passed on names the step's own texture.
class CpuCanny : public EdgeImageFrame {
public:
    CpuCanny();
    const char* className() override;

protected:
    void processFrame(uint16_t* samples) override;
};
