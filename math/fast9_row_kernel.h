#pragma once

// The vector FAST-9 row kernel, included by one source file per instruction
// set with that set enabled. Everything here stays in an unnamed namespace
// and uses no library templates, so no code compiled for a wider set can be
// shared with, or picked by, a file compiled for a narrower one.

#include <cstdint>

#include "fast9.h"

namespace {

// Samples are biased to unsigned (v ^ 0x8000 keeps the order), so the
// saturating c + t and c - t are the unfolded bounds clamped to the sample
// range, which changes no comparison; the bounds are then biased back, so
// samples compare with them as they are. A position is on in a sense when
// its sample lies beyond that sense's bound; L::S holds both senses of
// every pixel, so one pass of logic serves both.
template <typename L>
struct SegmentBounds {
    typename L::V centre;  // biased
    typename L::V upper, lower;

    SegmentBounds(const int16_t* p, typename L::V threshold) {
        const typename L::V bias = L::splat(static_cast<int16_t>(0x8000));
        centre = L::bitXor(L::load(p), bias);
        upper = L::bitXor(L::addsU(centre, threshold), bias);
        lower = L::bitXor(L::subsU(centre, threshold), bias);
    }
    typename L::S on(const int16_t* sample) const {
        return L::beyond(L::load(sample), upper, lower);
    }
};

// Every run of 9 holds two neighbouring positions of 0, 4, 8, 12: false
// when no pixel has such a pair on in one sense.
template <typename L>
bool mayHoldRun(typename L::S on0, typename L::S on4, typename L::S on8, typename L::S on12) {
    return !L::none(L::orS(L::orS(L::andS(on0, on4), L::andS(on4, on8)),
                           L::orS(L::andS(on8, on12), L::andS(on12, on0))));
}

// A run needs 9 consecutive positions that are on. Starts 2j and 2j + 1
// share positions 2j + 1 .. 2j + 8 (windows doubled from odd starts).
template <typename L>
typename L::S runsOfNine(const typename L::S* on) {
    using S = typename L::S;
    S w2[8], w4[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) w2[j] = L::andS(on[2 * j + 1], on[(2 * j + 2) & 15]);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) w4[j] = L::andS(w2[j], w2[(j + 1) & 7]);
    S run = L::andS(L::andS(w4[0], w4[2]), L::orS(on[0], on[9]));
#pragma GCC unroll 8
    for (int j = 1; j < 8; ++j)
        run = L::orS(
            run, L::andS(L::andS(w4[j], w4[(j + 2) & 7]), L::orS(on[2 * j], on[(2 * j + 9) & 15])));
    return run;
}

template <typename L>
int32_t scanRow(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                int32_t threshold, int32_t* xs) {
    using S = typename L::S;
    const typename L::V t = L::splat(static_cast<int16_t>(static_cast<uint16_t>(threshold)));
    int32_t n = 0;
    if (xEnd - xBegin < L::kLanes) {
        for (int32_t x = xBegin; x < xEnd; ++x)
            if (fastIsCorner(row + x, offsets, threshold)) xs[n++] = x;
        return n;
    }
    // A copy the stores to xs cannot alias.
    int32_t circle[16];
    for (int k = 0; k < 16; ++k) circle[k] = offsets[k];
    // The last block is moved back to end at xEnd; its lanes already
    // scanned are skipped.
    for (int32_t next = xBegin; next < xEnd; next += L::kLanes) {
        const int32_t x = next + L::kLanes <= xEnd ? next : xEnd - L::kLanes;
        const int16_t* p = row + x;
        const SegmentBounds<L> bounds(p, t);
        S on[16];
        on[0] = bounds.on(p + circle[0]);
        on[8] = bounds.on(p + circle[8]);
        // Every run of 9 holds position 0 or 8.
        if (L::none(L::orS(on[0], on[8]))) continue;
        on[4] = bounds.on(p + circle[4]);
        on[12] = bounds.on(p + circle[12]);
        if (!mayHoldRun<L>(on[0], on[4], on[8], on[12])) continue;
#pragma GCC unroll 16
        for (int k = 1; k < 16; ++k)
            if (k % 4 != 0) on[k] = bounds.on(p + circle[k]);
        const uint32_t lanes = L::kLanes == 32 ? ~0u : (1u << (L::kLanes & 31)) - 1;
        const uint32_t fresh = lanes & ~((1u << (next - x)) - 1);
        for (uint32_t pass = fresh & L::pixelsPassing(runsOfNine<L>(on)); pass; pass &= pass - 1)
            xs[n++] = x + __builtin_ctz(pass);
    }
    return n;
}

}  // namespace
