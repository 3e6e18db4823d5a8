#pragma once

#include "CPUBase.h"

// Test step "tdoubleend": passes everything on and sends the end item twice,
// as a source that ends with a last frame and then its own end does.
class TestDoubleEnd : public CPUBase {
public:
    TestDoubleEnd();
    void init(psv& header) override;
    void putData(psv& item) override;
    void flush(psv& item) override;
};
