// The interface of a step library, expanded from its steps.def: per step
// "create_" + name (a new step carrying its type strings; the caller owns it)
// and "getTypeIn" / "getTypeOut" + name. set_handles comes with the handle
// functions. Nothing else is exported. Compiled into each step library with
// that library's steps.def and generated step_headers.h on the include path.
#include "step_headers.h"

#define STEP_EXPORT extern "C" __attribute__((visibility("default")))

#define STEP(stepName, StepClass, inType, outType)                   \
    STEP_EXPORT cChain* create_##stepName() {                        \
        cChain* step = new StepClass;                                \
        step->typeIn = inType;                                       \
        step->typeOut = outType;                                     \
        return step;                                                 \
    }                                                                \
    STEP_EXPORT const char* getTypeIn##stepName() { return inType; } \
    STEP_EXPORT const char* getTypeOut##stepName() { return outType; }
#include "steps.def"
#undef STEP
