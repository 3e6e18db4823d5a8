#pragma once

#include "CPUBase.h"

// Step "h2d": turns a frame in the handle pool into a frame carried inline:
// an item with "handle" gets "data", a deep copy of the handle's pixel array,
// and loses "handle"; the pool entry is left as it was. Items without
// "handle" pass unchanged. The item itself is passed on. Keeps no state.
class CpuH2D : public CPUBase {
public:
    const char* className() override;
    void init(psv& header) override;
    // "[data] already found" for an item with both members; a text for a
    // handle that holds no CPU array; the pool's text for a bad handle.
    void putData(psv& item) override;
};
