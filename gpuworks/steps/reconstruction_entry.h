#pragma once

#include "cpointrecon.h"

// The reconstruction run of cpointrecon (the entry its flush calls in mode
// 1): the run's keys checked, the bundle adjustment installed, the image
// store made and the initial angle sweep on the end item; then the
// refinement run on the outgoing item. Both on pointRef and cloudResults,
// on the step's thread.
ReconstructionEntry reconstructionRun();
