#pragma once

#include <cstdint>

// TinyMT32 generator state: four status words (127 significant bits, bit 31
// of status[0] is masked in every transition) and the three parameters.
// Owned by its user; not to be shared between threads without a lock. Set
// mat1, mat2 and tmat before seeding (or use rngSeedFromTime).
struct RngState {
    uint32_t status[4];
    uint32_t mat1;
    uint32_t mat2;
    uint32_t tmat;
};

// Published TinyMT32 initialisation from one seed, with the parameters
// already in the state.
void rngSeed(RngState& state, uint32_t seed);

// Published TinyMT32 initialisation from a key of keyLength words (a key
// length below 1 is an empty key; key is then not read).
void rngSeedArray(RngState& state, const uint32_t* key, int keyLength);

// One state transition and the tempered 32-bit output.
uint32_t rngNext(RngState& state);

// Published default parameters offset by the wall clock in microseconds
// (low word added to mat1, high word to mat2, each modulo 2^32), then
// rngSeed(state, 1).
void rngSeedFromTime(RngState& state);

// The same set-up for a given clock reading t (microseconds since the epoch).
void rngSeedFromMicroseconds(RngState& state, int64_t t);
