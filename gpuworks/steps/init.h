#pragma once

#include "cChain.h"

class GpuContext;

// The step "init": making it makes a GPU context on the calling thread (the
// stage thread, while the runner builds the stage's chain), which becomes
// that thread's context and the newest one; deleting it destroys that same
// context, which must happen on the same thread. It stays outside the chain:
// put only passes items on.
class GPUInit : public cChain {
public:
    // Prints "\n GPU=<context>\n\ntid =0" to standard error. A failure of the
    // context is thrown; no step is made.
    GPUInit();
    // Prints "\nGPU=close <context>\n" to standard error, then destroys it.
    ~GPUInit() override;

    void put(psv& item) override;
    const char* className() override;

    GpuContext* const context;
};
