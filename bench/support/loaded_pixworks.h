#pragma once

#include "step_harness.h"

// The pixworks library of this build, loaded once on first use and kept
// loaded for the life of the program.
const StepLibrary& pixworks();

// The end of a benchmarked chain: takes each item and keeps nothing.
class Discard : public cChain {
public:
    void put(psv&) override {}
};
