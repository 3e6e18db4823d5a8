#pragma once

#include <cmath>
#include <cstdint>

#include "rng.h"

namespace scene {

// Seeded draws from the tree's TinyMT32 with its published parameters; the
// same seed gives the same sequence everywhere.
class Draws {
public:
    explicit Draws(uint32_t seed) {
        state.mat1 = 0x8f7011eeu;
        state.mat2 = 0xfc78ff1fu;
        state.tmat = 0x3793fdffu;
        rngSeed(state, seed);
    }
    // Uniform in [0, 1).
    double next() { return (rngNext(state) >> 8) * (1.0 / 16777216.0); }
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }
    // Standard normal (Box-Muller).
    double normal() {
        const double a = 1.0 - next();
        return std::sqrt(-2.0 * std::log(a)) * std::cos(6.283185307179586 * next());
    }

private:
    RngState state;
};

}  // namespace scene
