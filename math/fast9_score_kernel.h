#pragma once

// The vector FAST-9 score kernel, included by one source file per
// instruction set with that set enabled; everything stays in an unnamed
// namespace (see fast9_row_kernel.h).

#include <cstdint>

namespace {

// Per lane, Outer over the 16 starts of Inner over the 9 circle samples
// from that start: windows of 2, 4 and 8 by doubling, then one sample more.
template <typename L, bool Brightest>
typename L::V extremeOfRuns(const typename L::V* s) {
    using V = typename L::V;
    auto inner = [](V a, V b) { return Brightest ? L::min16(a, b) : L::max16(a, b); };
    auto outer = [](V a, V b) { return Brightest ? L::max16(a, b) : L::min16(a, b); };
    V w2[16], w4[16], w8[16];
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) w2[k] = inner(s[k], s[(k + 1) & 15]);
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) w4[k] = inner(w2[k], w2[(k + 2) & 15]);
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) w8[k] = inner(w4[k], w4[(k + 4) & 15]);
    V result = inner(w8[0], s[8]);
#pragma GCC unroll 16
    for (int k = 1; k < 16; ++k) result = outer(result, inner(w8[k], s[(k + 8) & 15]));
    return result;
}

// The pixel passes at t exactly when some run of 9 has all contrasts above
// t, so its score is the best run's smallest contrast minus 1, clamped to
// [threshold, 254] (contrasts in 32 bits); 255 from a threshold of 255 on.
template <typename L>
void scoreBlock(const int16_t* first, const int32_t* offsets, int32_t threshold, int32_t* scores) {
    using V = typename L::V;
    using W = typename L::W;
    if (threshold >= 255) {
        for (int i = 0; i < L::kLanes; ++i) scores[i] = 255;
        return;
    }
    V s[16];
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) s[k] = L::load(first + offsets[k]);
    const V brightest = extremeOfRuns<L, true>(s);
    const V darkest = extremeOfRuns<L, false>(s);
    const V c = L::load(first);
    const W low = L::splat32(threshold < 0 ? 0 : threshold), high = L::splat32(254);
    const W one = L::splat32(1);
    for (int h = 0; h < 2; ++h) {
        const W b = L::widen(brightest, h), d = L::widen(darkest, h), centre = L::widen(c, h);
        const W best = L::sub32(L::max32(L::sub32(b, centre), L::sub32(centre, d)), one);
        L::store32(scores + h * (L::kLanes / 2), L::min32(L::max32(best, low), high));
    }
}

}  // namespace
