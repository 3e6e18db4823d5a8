#pragma once

#include "ColourConversionStep.h"

// Step "c3t1": RGB bytes (u_1x8) to the length of the colour vector as
// offset-binary 16-bit samples (colour_rows.h). Prints the header as it
// arrives ("CpuRGB2u16::in::") and as it leaves ("CpuRGB2u16::out::"), and
// per frame the incoming array's dimensions and the width. A present
// "dataFormat" becomes "CPU::u_1x16"; "VideoFormat" stays as it is.
class CpuRGB2u16 : public ColourConversionStep {
public:
    CpuRGB2u16();
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
};
