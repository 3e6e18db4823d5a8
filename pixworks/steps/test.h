#pragma once

#include "cChain.h"

// Step "test": prints every item that reaches it, whatever its "eventType"
// ("Test::" listing, two empty lines), and passes it on unchanged. Making one
// prints "Test", destroying it "~Test".
class Test : public cChain {
public:
    Test();
    ~Test() override;
    void put(psv& item) override;
};
