#include "run_options.h"

// The program's message level, which the ring reads; quiet unless a test sets it.
int32_t bDebugLevel = 0;
