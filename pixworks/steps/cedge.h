#pragma once

#include "EdgeImageFrame.h"

// Step "cedge": replaces every frame by its texture contrast. `a` is
// smoothed "edge"."lp0" times, the contrast of the radius-4 disc around
// each centre four or more pixels inside goes into `b` (textureContrast: 32
// on flat areas and ramps, up to 255 on lines and texture), and each sample
// becomes 0x8000 + the contrast, 0x8000 on the four-pixel border (all of
// the frame when a side is 8 or less), with or without "VideoFormat". Copy
// and exchange: the item passed on names the step's own texture.
class CpuEdge : public EdgeImageFrame {
public:
    CpuEdge();
    const char* className() override;

protected:
    void processFrame(uint16_t* samples) override;
};
