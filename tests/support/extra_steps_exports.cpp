#include "TestBadHandle.h"
#include "TestCpu.h"
#include "TestDoubleEnd.h"
#include "TestDropEnd.h"
#include "TestFailOne.h"
#include "TestPass.h"
#include "step_exports.h"

// The step list, expanded by STEP of step_exports.h.
#include "extra_steps.def"
