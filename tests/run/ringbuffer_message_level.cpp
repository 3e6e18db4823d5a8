#include <cstdint>

// The program's message level, which the ring reads; quiet in tests.
int32_t bDebugLevel = 0;
