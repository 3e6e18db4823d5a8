#pragma once

#include "CpuStep.h"

// Step "cstrip": removes "handle" and "visu" (the display points of the
// reconstruction) from each data item and passes the item itself on.
class CpuStrip : public CpuStep {
public:
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
};
