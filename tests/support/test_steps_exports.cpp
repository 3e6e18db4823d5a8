#include "TestPass.h"
#include "TestSource.h"
#include "step_exports.h"

// The step list, expanded by STEP of step_exports.h.
#include "test_steps.def"
