#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "recon_clock.h"
#include "rng.h"

class sliceData;

// The orderings of a slice's points shared by the point ranking and the
// slice tables. Step's thread.

// For j = 0 .. cut - 1: swaps records j and (r mod cut), r the next output
// of a TinyMT32 generator set up from reconMicroseconds (recon_clock.h) as
// rngSeedFromMicroseconds does; records from cut on stay. cut <= size.
template <class Record>
void shuffleLeading(std::vector<Record>& records, int cut) {
    RngState generator{};
    rngSeedFromMicroseconds(generator, reconMicroseconds());
    for (int j = 0; j < cut; ++j) {
        const uint32_t r = rngNext(generator);
        std::swap(records[j], records[r % static_cast<uint32_t>(cut)]);
    }
}

// hashindices[m] and GlobRes[m] := the entries at positions[m] before the
// call, for every m; both lists then have positions.size() entries. Every
// position must be an entry of both.
void reorderSlicePoints(sliceData& slice, const std::vector<int32_t>& positions);
