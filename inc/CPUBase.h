#pragma once

#include "StepBase.h"

// Base of the CPU steps: a StepBase that works on the pixel arrays of the
// handle pool. Adds no state.
class CPUBase : public StepBase {
public:
    const char* className() override;
};
