#pragma once

#include <cstdint>

// Like align_allock, but the block's bytes are left as they are: for a caller that
// fills the whole block before anyone else can see it, and gives it back with
// align_free if it cannot.
void* align_allock_uninit(uint64_t n);
