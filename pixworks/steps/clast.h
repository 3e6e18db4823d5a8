#pragma once

#include "CPUBase.h"

// Step "clast": ends the flow of data items; headers and end items pass.
class CpuLast : public CPUBase {
public:
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
};
