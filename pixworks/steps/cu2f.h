#pragma once

#include "SampleConversionStep.h"

// Step "cu2f": offset-binary 16-bit samples (u_1x16) to float samples
// (f_1x32): v becomes v - 32768, exactly.
class CpuShort2Float : public SampleConversionStep {
public:
    CpuShort2Float();
    const char* className() override;
    void putData(psv& item) override;
};
