#pragma once

#include <cstdint>

#include "chain_case.h"
#include "step_table.h"

// Cases drawn from a seed: 1 to 5 stages (a source, then stages that start
// with merge or declare their frames), 0 to 6 steps per stage drawn from the
// table among those that take the stream as it is then (a share of any step
// at all), `next` and `next1` links, frame sizes from 1 x 1 to 1920 x 1080,
// every input a source reads (numbered PPM, PGM and JPEG files, recordings
// of every frame kind and of meshes, recordings made by an earlier run), key
// values inside the ranges of the table and in a share of cases one just
// outside, damaged inputs, a stream whose frames change in the middle, a
// sender's peer that closes. The same seed gives the same case.
namespace chain_fuzz {

struct GeneratorOptions {
    int minStages = 1;
    int maxStages = 5;
    bool gpu = true;  // steps of libraries that need a GPU context
};

Case generate_case(uint64_t seed, const StepTable& table, const GeneratorOptions& options);

// Drawing from a seed (splitmix64), the same on every platform.
class Draw {
public:
    explicit Draw(uint64_t seed) : state(seed) {}
    uint64_t next();
    // 0 .. n - 1 (0 for n <= 0).
    int below(int n);
    // lo .. hi (lo when hi < lo).
    long long between(long long lo, long long hi);
    // True in `perMille` of 1000 draws.
    bool chance(int perMille);

private:
    uint64_t state;
};

}  // namespace chain_fuzz
