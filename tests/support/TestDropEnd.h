#pragma once

#include "CPUBase.h"

// Test step "tdropend": passes the header and data items on but keeps the end
// item to itself, a faulty step that the stage must survive.
class TestDropEnd : public CPUBase {
public:
    TestDropEnd();
    void init(psv& header) override;
    void putData(psv& item) override;
    void flush(psv& item) override;
};
