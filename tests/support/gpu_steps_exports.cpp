#include "TestGpuCopy.h"
#include "step_exports.h"

// The step list, expanded by STEP of step_exports.h.
#include "gpu_steps.def"
