#pragma once

#include <cstdint>

#include "invariant.h"
#include "rng.h"

// The core's own random source for the draws the Parts make with the C
// library's rand: TinyMT32 with the published default parameters, seeded
// with 1 unless a test sets another seed. Each draw is a non-negative 31-bit
// value, reduced by the caller modulo a list length as rand() would be.
// Owned by one reconstruction state; one thread at a time.
class ReconRandom {
public:
    ReconRandom() { seed(1); }
    void seed(uint32_t value);
    // The next value in 0 .. 2^31 - 1.
    uint32_t draw() { return rngNext(state) >> 1; }
    // draw() % n for n > 0 (inline: the plane search draws millions).
    int below(int n) {
        INVARIANT(n > 0);
        return static_cast<int>(draw() % static_cast<uint32_t>(n));
    }

private:
    RngState state{};
};
