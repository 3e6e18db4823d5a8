#pragma once

#include "ColourConversionStep.h"

// Step "c3f": one channel of YUYV16 frames as offset-binary 16-bit samples
// (colour_rows.h): "c3f"."color" 0 luma, 1 V, any other value U; 0 without a
// block "c3f", required inside one. The header loses "VideoFormat"; a present
// "dataFormat" becomes "CPU::u_1x16".
class Cpu3f : public ColourConversionStep {
public:
    Cpu3f();
    const char* className() override;
    // "[color] not found" for a block "c3f" without it.
    void init(psv& header) override;
    void putData(psv& item) override;

private:
    int32_t channel = 0;
};
