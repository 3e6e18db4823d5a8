// The step-library interface of gpuworks, expanded from steps.def: per step
// "create_" + name (a new step carrying its type strings; the caller owns it)
// and "getTypeIn" / "getTypeOut" + name. set_handles comes with the handle
// functions. Nothing else is exported.
#include "step_headers.h"

#define GPU_EXPORT extern "C" __attribute__((visibility("default")))

#define STEP(stepName, StepClass, inType, outType)                  \
    GPU_EXPORT cChain* create_##stepName() {                        \
        cChain* step = new StepClass;                               \
        step->typeIn = inType;                                      \
        step->typeOut = outType;                                    \
        return step;                                                \
    }                                                               \
    GPU_EXPORT const char* getTypeIn##stepName() { return inType; } \
    GPU_EXPORT const char* getTypeOut##stepName() { return outType; }
#include "steps.def"
#undef STEP
