#pragma once

#include "cChain.h"

// Test step "cpu": the chain builder gives it the stage's block once before
// any listed step exists; it marks the block with "cpuSeen" (the count of
// blocks seen by live "cpu" steps) and "cpuAlive" (live "cpu" steps).
class TestCpu : public cChain {
public:
    TestCpu();
    ~TestCpu() override;
    void put(psv& item) override;
};
