#pragma once

// The vector FAST-9 row kernel, included by one source file per instruction
// set with that set enabled. Everything here stays in an unnamed namespace
// and uses no library templates, so no code compiled for a wider set can be
// shared with, or picked by, a file compiled for a narrower one.

#include <cstdint>

#include "fast9.h"
#include "fast9_circle.h"

namespace {

// Samples, as L::samples reads them, are signed; biased to unsigned
// (v ^ L::signBias() keeps the order), the saturating c + t and c - t are the
// unfolded bounds clamped to the sample range, which changes no comparison;
// the bounds are then biased back, so samples compare with them as they
// are. A position is on in a sense when its sample lies beyond that sense's
// bound; L::S holds both senses of every pixel, so one pass of logic serves
// both.
template <typename L>
struct SegmentBounds {
    typename L::V centre;  // biased
    typename L::V upper, lower;

    SegmentBounds(const typename L::Sample* p, typename L::V threshold) {
        const typename L::V bias = L::signBias();
        centre = L::bitXor(L::samples(p), bias);
        upper = L::bitXor(L::addsU(centre, threshold), bias);
        lower = L::bitXor(L::subsU(centre, threshold), bias);
    }
    typename L::S on(const typename L::Sample* sample) const {
        return L::beyond(L::samples(sample), upper, lower);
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

// The circle of the pixel at column x of one row of an image, by offsets
// from its centre sample.
struct OffsetCircle {
    const int16_t* row;
    int32_t offsets[16];  // a copy the stores to xs cannot alias

    const int16_t* centre(int32_t x) const { return row + x; }
    const int16_t* at(int32_t x, int k) const { return row + x + offsets[k]; }
};

// The circle of the pixel at column x of rows[3] of byte rows, rows[3 + dy]
// being the row dy below it.
struct ByteRowsCircle {
    const uint8_t* const* rows;

    const uint8_t* centre(int32_t x) const { return rows[3] + x; }
    const uint8_t* at(int32_t x, int k) const {
        return rows[3 + kFastCircle[k][1]] + x + kFastCircle[k][0];
    }
};

// Writes to xs every x in [xBegin, xEnd) whose pixel passes, a block of
// L::kLanes pixels at a time. The last block is moved back to end at xEnd,
// and its lanes before xBegin are skipped: the circle's samples of each
// column from xEnd - L::kLanes on must lie in the image. Inlined into each
// kernel, so that no vector argument crosses a call: such a call cost as much
// as the scan of a stretch.
template <typename L, typename Circle>
__attribute__((always_inline)) inline int32_t scanBlocks(const Circle& circle, int32_t xBegin,
                                                         int32_t xEnd, typename L::V t,
                                                         int32_t* xs) {
    using S = typename L::S;
    int32_t n = 0;
    for (int32_t next = xBegin; next < xEnd; next += L::kLanes) {
        const int32_t x = next + L::kLanes <= xEnd ? next : xEnd - L::kLanes;
        const SegmentBounds<L> bounds(circle.centre(x), t);
        S on[16];
        on[0] = bounds.on(circle.at(x, 0));
        on[8] = bounds.on(circle.at(x, 8));
        // Every run of 9 holds position 0 or 8.
        if (L::none(L::orS(on[0], on[8]))) continue;
        on[4] = bounds.on(circle.at(x, 4));
        on[12] = bounds.on(circle.at(x, 12));
        if (!mayHoldRun<L>(on[0], on[4], on[8], on[12])) continue;
#pragma GCC unroll 16
        for (int k = 1; k < 16; ++k)
            if (k % 4 != 0) on[k] = bounds.on(circle.at(x, k));
        const uint32_t lanes = L::kLanes == 32 ? ~0u : (1u << (L::kLanes & 31)) - 1;
        const uint32_t fresh = lanes & ~((1u << (next - x)) - 1);
        for (uint32_t pass = fresh & L::pixelsPassing(runsOfNine<L>(on)); pass; pass &= pass - 1)
            xs[n++] = x + __builtin_ctz(pass);
    }
    return n;
}

template <typename L>
int32_t scanRow(const int16_t* row, int32_t xBegin, int32_t xEnd, const int32_t* offsets,
                int32_t threshold, int32_t* xs) {
    if (xEnd - xBegin < L::kLanes) {
        int32_t n = 0;
        for (int32_t x = xBegin; x < xEnd; ++x)
            if (fastIsCorner(row + x, offsets, threshold)) xs[n++] = x;
        return n;
    }
    OffsetCircle circle{row, {}};
    for (int k = 0; k < 16; ++k) circle.offsets[k] = offsets[k];
    const typename L::V t = L::splat(static_cast<int16_t>(static_cast<uint16_t>(threshold)));
    return scanBlocks<L>(circle, xBegin, xEnd, t, xs);
}

// The same scan on rows of 8-bit samples (rows[3] the scanned row), the
// threshold limited to 255, which changes no comparison: no byte lies
// above c + 255 or below c - 255.
template <typename L>
int32_t scanByteRow(const uint8_t* const* rows, int32_t xBegin, int32_t xEnd, int32_t threshold,
                    int32_t* xs) {
    const ByteRowsCircle circle{rows};
    const typename L::V t = L::splatByte(static_cast<uint8_t>(threshold < 255 ? threshold : 255));
    return scanBlocks<L>(circle, xBegin, xEnd, t, xs);
}

}  // namespace
