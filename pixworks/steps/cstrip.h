#pragma once

#include "CPUBase.h"

// Step "cstrip": removes "handle" and "visu" (the display points of the
// reconstruction) from each data item and passes the item itself on.
class CpuStrip : public CPUBase {
public:
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
};
