#pragma once

// The vector FAST-9 score-map row kernel, included by one source file per
// instruction set with that set enabled; everything stays in an unnamed
// namespace (see fast9_row_kernel.h).

#include <cstdint>

#include "fast9_circle.h"
#include "fast9_map_row.h"
#include "fast9_row_kernel.h"

namespace {

// Per lane, Outer over the 16 starts of Inner over the 9 circle samples
// from that start. Starts 2j and 2j + 1 share the 8 samples from 2j + 1,
// so both are Inner(shared, Outer(s[2j], s[2j + 9])); the shared ones by
// doubling windows from odd starts.
template <typename L, bool Brightest>
__attribute__((always_inline)) inline typename L::V bestRunOfNine(const typename L::V* s) {
    using V = typename L::V;
    auto inner = [](V a, V b) { return Brightest ? L::min16(a, b) : L::max16(a, b); };
    auto outer = [](V a, V b) { return Brightest ? L::max16(a, b) : L::min16(a, b); };
    V w2[8], w4[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) w2[j] = inner(s[2 * j + 1], s[(2 * j + 2) & 15]);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) w4[j] = inner(w2[j], w2[(j + 1) & 7]);
    V result;
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const V shared = inner(w4[j], w4[(j + 2) & 7]);
        const V pair = inner(shared, outer(s[2 * j], s[(2 * j + 9) & 15]));
        result = j == 0 ? pair : outer(result, pair);
    }
    return result;
}

// The score is the best run's smallest contrast minus 1, clamped to
// [threshold, 254] (255 from a threshold of 255 on); the pixel passes
// exactly when that contrast exceeds the threshold. Contrasts are taken
// from the biased samples with unsigned saturation (negative ones become
// 0), which changes neither. A vector that cannot hold a corner (see
// mayHoldRun) is not scored.
template <typename L, bool Add>
void scoreMapRow(const int16_t* row, float* mapRow, int32_t xBegin, int32_t xEnd, int32_t stride,
                 int32_t threshold) {
    using V = typename L::V;
    using M = typename L::M;
    const int32_t t = threshold < 0 ? 0 : threshold > 65535 ? 65535 : threshold;
    const int32_t low = threshold < 0 ? 0 : threshold > 255 ? 255 : threshold;
    const V bias = L::signBias();
    const V tv = L::splat(static_cast<int16_t>(static_cast<uint16_t>(t)));
    const V lowest = L::splat(static_cast<int16_t>(low));
    const V highest = L::splat(threshold >= 255 ? 255 : 254);
    const V one = L::splat(1);
    for (int32_t next = xBegin; next < xEnd; next += L::kLanes) {
        // Moved back, the last vector scores some pixels again: `set`
        // writes the same values, `add` skips them.
        const int32_t x = next + L::kLanes <= xEnd ? next : xEnd - L::kLanes;
        const int16_t* p = row + x;
        float* out = mapRow + x;
        auto circle = [&](int k) {
            return p + int64_t(kFastCircle[k][1]) * stride + kFastCircle[k][0];
        };
        const SegmentBounds<L> bounds(p, tv);
        if (!mayHoldRun<L>(bounds.on(circle(0)), bounds.on(circle(4)), bounds.on(circle(8)),
                           bounds.on(circle(12)))) {
            if (!Add) L::setZeros(out);
            continue;
        }
        V s[16];
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) s[k] = L::load(circle(k));
        const V c = bounds.centre;
        const V brightest = L::bitXor(bestRunOfNine<L, true>(s), bias);
        const V darkest = L::bitXor(bestRunOfNine<L, false>(s), bias);
        const V contrast = L::maxU(L::subsU(brightest, c), L::subsU(c, darkest));
        const M corner = L::above(contrast, tv);
        const V score = L::minU(L::maxU(L::subsU(contrast, one), lowest), highest);
        if (Add) {
            const M fresh = L::andM(corner, L::lanesFrom(next - x));
            if (L::anyM(fresh)) L::addScores(out, score, fresh);
        } else {
            L::setScores(out, score, corner);
        }
    }
}

// The set and add kernels of lanes L, a vector of L::kLanes pixels.
template <typename L>
constexpr FastMapRowKernel mapRowKernel() {
    return {L::kLanes, scoreMapRow<L, false>, scoreMapRow<L, true>};
}

}  // namespace
