#pragma once

#include "StepBase.h"

// Test step "tpass": passes the header, every data item and the end item on
// unchanged. Its core types come from the constructor, so the same class
// also serves as a GPU step ("tgpu") and as the converters and the "init"
// step of the second test step library.
class TestPass : public StepBase {
public:
    TestPass(const char* stepName, const char* inType, const char* outType);
    void init(psv& header) override;
    void putData(psv& item) override;
    const char* className() override;
};
