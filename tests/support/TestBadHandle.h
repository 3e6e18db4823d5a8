#pragma once

#include "CPUBase.h"

// Test step "tbadhandle": passes everything on, but data items with a
// "handle" that names no image (a free pool number), which the ring to the
// next stage cannot hand over.
class TestBadHandle : public CPUBase {
public:
    TestBadHandle();
    void init(psv& header) override;
    void putData(psv& item) override;
};
