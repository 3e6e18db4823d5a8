#pragma once

#include "cChain.h"

// Built-in step "rtest": prints every item that passes ("Test::" listing and
// two empty lines) and forwards it unchanged, whatever its "eventType".
// Making one prints "Test", destroying it "~Test". Runs on its stage's thread.
class rTest : public cChain {
public:
    rTest();
    ~rTest() override;
    void put(psv& item) override;
};
