#pragma once

#include "SampleConversionStep.h"

// Step "cf2u": float samples (f_1x32) to offset-binary 16-bit samples
// (u_1x16, v stands for v - 32768), clamped to 1..65535.
class CpuFloat2Short : public SampleConversionStep {
public:
    CpuFloat2Short();
    const char* className() override;
    void putData(psv& item) override;
};
