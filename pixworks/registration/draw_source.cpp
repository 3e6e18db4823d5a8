/*
 * Wraps each generator as a callable and lets a bulk fill recognise the C library's by its stored
 * type.
 */
#include "draw_source.h"

#include <cstdlib>

#include "c_library_sequence.h"
#include "rng.h"

namespace {

struct CLibraryDraw {
    int operator()() const { return std::rand(); }
};

}  // namespace

DrawSource cLibraryDraws() { return CLibraryDraw{}; }

void fillDraws(const DrawSource& source, int* out, size_t count) {
    // target() matches this exact type; std::rand wrapped otherwise takes the loop below.
    if (source.target<CLibraryDraw>() != nullptr) {
        drawFromCLibrary(out, count);
        return;
    }
    for (size_t k = 0; k < count; ++k) out[k] = source();
}

DrawSource seededDraws(uint32_t seed) {
    RngState state;
    rngSeedFromMicroseconds(state, 0);  // the published parameters, unshifted
    rngSeed(state, seed);
    // The state lives inside the callable, so copying it copies the position.
    return [state]() mutable { return static_cast<int>(rngNext(state) >> 1); };
}
