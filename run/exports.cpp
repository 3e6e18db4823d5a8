// The step-library interface of `run` itself, reached through a "preload"
// element with the empty name: per built-in step "create_", "getTypeIn" and
// "getTypeOut" + name. set_handles comes with the handle functions.
#include "EvMerger.h"
#include "rTest.h"

#define RUN_EXPORT extern "C" __attribute__((visibility("default")))

#define STEP(stepName, StepClass)                                       \
    RUN_EXPORT cChain* create_##stepName() { return new StepClass; }    \
    RUN_EXPORT const char* getTypeIn##stepName() { return "ANY::ANY"; } \
    RUN_EXPORT const char* getTypeOut##stepName() { return "ANY::ANY"; }
#include "builtin_steps.def"
#undef STEP
