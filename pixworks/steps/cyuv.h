#pragma once

#include "ColourConversionStep.h"

// Step "cyuv": RGB bytes (u_1x8) to YUYV16 frames (u_1x16), colour_rows.h.
// The header declares "VideoFormat" "YUYV16" (replacing a present one); a
// present "dataFormat" becomes "CPU::u_1x16".
class CpuYUV : public ColourConversionStep {
public:
    CpuYUV();
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
};
