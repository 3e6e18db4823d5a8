#pragma once

#include "CPUBase.h"

// Test step "tfailone": passes everything on, except that it throws on the
// data item whose "frame" is 1, a step failing in the middle of a run.
class TestFailOne : public CPUBase {
public:
    TestFailOne();
    void init(psv& header) override;
    void putData(psv& item) override;
};
