#include "recon_random.h"

#include "invariant.h"

void ReconRandom::seed(uint32_t value) {
    state.mat1 = 0x8f7011eeu;
    state.mat2 = 0xfc78ff1fu;
    state.tmat = 0x3793fdffu;
    rngSeed(state, value);
}

uint32_t ReconRandom::draw() { return rngNext(state) >> 1; }

int ReconRandom::below(int n) {
    INVARIANT(n > 0);
    return static_cast<int>(draw() % static_cast<uint32_t>(n));
}
