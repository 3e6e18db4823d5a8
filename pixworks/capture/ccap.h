#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"

// Step "ccap": a source without a device, so that a chain runs without a
// camera. Each call passes a copy of the stage's item naming the step's one
// u_1x16 texture, whose pixels stay 0. With "capture"."count_max" N (Int; none
// or a negative value: no limit) the N+1-th call passes the end item and
// leaves 1003 in the stage's item. The header passes on with "dataFormat"
// "CPU::u_1x16" declared when absent. Owns the texture array.
class CPUCap : public CPUBase {
public:
    ~CPUCap() override;
    const char* className() override;
    // "[%s] not found" for "dataX" or "dataY".
    void init(psv& header) override;
    void putData(psv& item) override;

private:
    std::unique_ptr<CTextureArray> frames;
    int32_t frameCount = 0;
    int32_t frameLimit = -1;
};
