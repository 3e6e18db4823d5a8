/*
 * Seeding with the same value restarts the same sequence of draws.
 */
#include "recon_random.h"

void ReconRandom::seed(uint32_t value) {
    state.mat1 = 0x8f7011eeu;
    state.mat2 = 0xfc78ff1fu;
    state.tmat = 0x3793fdffu;
    rngSeed(state, value);
}
