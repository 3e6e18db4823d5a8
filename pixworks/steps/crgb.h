#pragma once

#include "ColourConversionStep.h"

// Step "crgb": YUYV16 frames (u_1x16) to RGB bytes (u_1x8), colour_rows.h.
// The header loses "VideoFormat"; a present "dataFormat" becomes "CPU::u_1x8".
class CpuRGB : public ColourConversionStep {
public:
    CpuRGB();
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
};
