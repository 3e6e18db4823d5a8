// A library that exports a step factory but no set_handles: the chain builder
// must refuse it, since its steps could not reach the handle pool.
#include "TestPass.h"

extern "C" __attribute__((visibility("default"))) cChain* create_tpass() {
    return new TestPass("tpass", "ANY::ANY", "ANY::ANY");
}
