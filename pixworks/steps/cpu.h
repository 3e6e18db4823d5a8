#pragma once

#include "CPUBase.h"

// Step "cpu": passes everything on. The runner also makes one on its own for a
// stage block with a member "cpu", hands it the block once and deletes it;
// "cpu"."core" is accepted and not used, and no property of the thread is set.
class CpuAff : public CPUBase {
public:
    const char* className() override;
    void init(psv& header) override;
    void putData(psv& item) override;
};
