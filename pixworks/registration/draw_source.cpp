#include "draw_source.h"

#include <cstdlib>

#include "rng.h"

DrawSource cLibraryDraws() {
    return [] { return std::rand(); };
}

DrawSource seededDraws(uint32_t seed) {
    RngState state;
    rngSeedFromMicroseconds(state, 0);  // the published parameters, unshifted
    rngSeed(state, seed);
    return [state]() mutable { return static_cast<int>(rngNext(state) >> 1); };
}
