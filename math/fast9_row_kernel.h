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
// range, which changes no comparison. A sample is off a sense when it is
// not beyond that sense's bound; the two senses' masks are packed into
// bytes side by side, so one pass of logic serves both. A run needs 9
// consecutive positions that are on.
template <typename L>
int32_t scanRow(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                int32_t threshold, int32_t* xs) {
    using V = typename L::V;
    const V bias = L::splat(static_cast<int16_t>(0x8000));
    const V t = L::splat(static_cast<int16_t>(static_cast<uint16_t>(threshold)));
    int32_t n = 0;
    if (xEnd - xBegin < L::kLanes) {
        for (int32_t x = xBegin; x < xEnd; ++x)
            if (fastIsCorner(row + x, offsets, threshold)) xs[n++] = x;
        return n;
    }
    // The last block is moved back to end at xEnd; its lanes already
    // scanned are skipped.
    for (int32_t next = xBegin; next < xEnd; next += L::kLanes) {
        const int32_t x = next + L::kLanes <= xEnd ? next : xEnd - L::kLanes;
        const int16_t* p = row + x;
        const V c = L::bitXor(L::load(p), bias);
        const V upper = L::addsU(c, t);
        const V lower = L::subsU(c, t);
        V off[16];
        auto classify = [&](int k) {
            const V v = L::bitXor(L::load(p + offsets[k]), bias);
            off[k] = L::pack(L::isZero(L::subsU(v, upper)), L::isZero(L::subsU(lower, v)));
        };
        // Every run of 9 holds position 0 or 8, and two neighbouring
        // positions of 0, 4, 8, 12.
        classify(0);
        classify(8);
        if (L::allOnes(L::bitAnd(off[0], off[8]))) continue;
        classify(4);
        classify(12);
        const V noPair = L::bitAnd(L::bitAnd(L::bitOr(off[0], off[4]), L::bitOr(off[4], off[8])),
                                   L::bitAnd(L::bitOr(off[8], off[12]), L::bitOr(off[12], off[0])));
        if (L::allOnes(noPair)) continue;
        for (int k = 1; k < 16; ++k)
            if (k % 4 != 0) classify(k);
        // A sense fails when every window of 9 holds an off position.
        V o2[16], o4[16];
        for (int k = 0; k < 16; ++k) o2[k] = L::bitOr(off[k], off[(k + 1) & 15]);
        for (int k = 0; k < 16; ++k) o4[k] = L::bitOr(o2[k], o2[(k + 2) & 15]);
        V noRun = L::bitOr(L::bitOr(o4[0], o4[4]), off[8]);
        for (int k = 1; k < 16; ++k)
            noRun = L::bitAnd(noRun, L::bitOr(L::bitOr(o4[k], o4[(k + 4) & 15]), off[(k + 8) & 15]));
        const uint32_t lanes = L::kLanes == 32 ? ~0u : (1u << (L::kLanes & 31)) - 1;
        const uint32_t fresh = lanes & ~((1u << (next - x)) - 1);
        for (uint32_t pass = fresh & ~L::pixelsFailingBoth(noRun); pass; pass &= pass - 1)
            xs[n++] = x + __builtin_ctz(pass);
    }
    return n;
}

}  // namespace
