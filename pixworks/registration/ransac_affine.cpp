#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RobustEstimator.h"
#include "affine_fit.h"
#include "affine_fit_2d.h"
#include "consensus_score.h"
#include "exact_remainder.h"
#include "filter_support.h"
#include "hypothesis_gates.h"
#include "transform_compose.h"

namespace {

constexpr int kHypotheses = 4096;
constexpr int kSampleSize = 6;

// A draw reduced into [0, count): its remainder as an unsigned 32-bit
// number (a signed division's for every non-negative draw).
int reduced(int draw, const ExactRemainder& count) {
    return static_cast<int>(count.of(static_cast<uint32_t>(draw)));
}

// One test pair: its a and b positions.
struct TestPair {
    float ax, ay, bx, by;
};

// kAffineBatch floats, one round per lane; four, one test pair's.
typedef float RoundLanes __attribute__((vector_size(kAffineBatch * sizeof(float))));
typedef float PairLanes __attribute__((vector_size(4 * sizeof(float))));
static_assert(kAffineBatch == 8 && sizeof(TestPair) == sizeof(PairLanes), "eight pairs of four");

constexpr int kExpanded = 3 * kSampleSize / 2;

// The test pairs pairs[index[h]] of the eight rounds, turned from one pair
// per vector into one coordinate per vector: ax, ay, bx, by.
[[gnu::always_inline]] inline void gatherPairs(const TestPair* pairs, const int* index,
                                               RoundLanes (&out)[4]) {
    PairLanes p[kAffineBatch];
    for (int h = 0; h < kAffineBatch; ++h) std::memcpy(&p[h], &pairs[index[h]], sizeof p[h]);
    PairLanes half[2][4];  // rounds 0 - 3 and 4 - 7
    for (int g = 0; g < 2; ++g) {
        const PairLanes* q = p + 4 * g;
        const PairLanes a01 = __builtin_shufflevector(q[0], q[1], 0, 4, 1, 5);  // ax ax ay ay
        const PairLanes b01 = __builtin_shufflevector(q[0], q[1], 2, 6, 3, 7);  // bx bx by by
        const PairLanes a23 = __builtin_shufflevector(q[2], q[3], 0, 4, 1, 5);
        const PairLanes b23 = __builtin_shufflevector(q[2], q[3], 2, 6, 3, 7);
        half[g][0] = __builtin_shufflevector(a01, a23, 0, 1, 4, 5);
        half[g][1] = __builtin_shufflevector(a01, a23, 2, 3, 6, 7);
        half[g][2] = __builtin_shufflevector(b01, b23, 0, 1, 4, 5);
        half[g][3] = __builtin_shufflevector(b01, b23, 2, 3, 6, 7);
    }
    for (int c = 0; c < 4; ++c)
        out[c] = __builtin_shufflevector(half[0][c], half[1][c], 0, 1, 2, 3, 4, 5, 6, 7);
}

// The samples of kAffineBatch rounds (sample s of round h is the test pair
// pairs[sample[s * kAffineBatch + h]]), each pair of samples (p, q) expanded
// to p, c, q as expandPointPair does, lane by lane: expanded point i of
// round h at [i kAffineBatch + h], its b side in (x, y), its a side in
// (u, v).
[[gnu::always_inline]] inline void expandRounds(const TestPair* pairs, const int* sample, float* x,
                                                float* y, float* u, float* v) {
    auto put = [](float* out, int i, const RoundLanes& lanes) {
        std::memcpy(out + i * kAffineBatch, &lanes, sizeof lanes);
    };
    for (int p = 0; p < kSampleSize / 2; ++p) {
        RoundLanes side[2][4];  // first and second sample: ax, ay, bx, by
        for (int q = 0; q < 2; ++q) gatherPairs(pairs, sample + (2 * p + q) * kAffineBatch, side[q]);
        for (int c = 0; c < 4; c += 2) {  // a side, then b side
            const RoundLanes& px = side[0][c];
            const RoundLanes& py = side[0][c + 1];
            const RoundLanes& qx = side[1][c];
            const RoundLanes& qy = side[1][c + 1];
            float* outX = c == 0 ? u : x;
            float* outY = c == 0 ? v : y;
            put(outX, 3 * p, px);
            put(outY, 3 * p, py);
            put(outX, 3 * p + 1, ((px + qx) + (py - qy)) * 0.5f);
            put(outY, 3 * p + 1, ((py + qy) + (px - qx)) * 0.5f);
            put(outX, 3 * p + 2, qx);
            put(outY, 3 * p + 2, qy);
        }
    }
}

FILTER_AVX2_DISPATCH(expandRoundsLanes,
                     (const TestPair* pairs, const int* sample, float* x, float* y, float* u,
                      float* v),
                     (pairs, sample, x, y, u, v), expandRounds)

}  // namespace

void RobustEstimator::ransacAffine(const std::vector<Point2f>& a, const std::vector<Point2f>& b,
                                   Matrix<float>& m) {
    if (a.size() != b.size()) throw "a.size()!=b.size()";
    if (a.size() > static_cast<size_t>(INT_MAX)) throw "ransacAffine: too many correspondences";
    const int n = static_cast<int>(a.size());
    if (n == 0) {
        m = identityMatrixF(3);
        return;
    }

    // Every draw of the search up front: two per swap of the order, then
    // kSampleSize per hypothesis, each drawn whether or not it is scored.
    std::vector<int> draws(2 * static_cast<size_t>(n) + kSampleSize * kHypotheses);
    fillDraws(draw, draws.data(), draws.size());
    const int* next = draws.data();
    std::vector<int> order(n);
    for (int k = 0; k < n; ++k) order[k] = k;
    const ExactRemainder byN(static_cast<uint32_t>(n));
    for (int k = 0; k < n; ++k) {
        const int i = reduced(next[0], byN);
        const int j = reduced(next[1], byN);
        next += 2;
        std::swap(order[i], order[j]);
    }
    const int t = std::min(n, std::max(n / 4, 200));
    const ExactRemainder byT(static_cast<uint32_t>(t));
    std::vector<Point2f> ta(t), tb(t);
    std::vector<TestPair> pairs(t);
    for (int k = 0; k < t; ++k) {
        ta[k] = a[order[k]];
        tb[k] = b[order[k]];
        pairs[k] = TestPair{ta[k].x, ta[k].y, tb[k].x, tb[k].y};
    }

    const int64_t radius2Exact = int64_t(RDIST) * RDIST;
    float best = static_cast<float>(double(n) * 2.0 * double(radius2Exact));
    float bestH[6];  // the affine part of the best round
    bool accepted = false;
    // Each sample's pairs expanded to three points each; the samples of
    // kAffineBatch rounds fitted at once without a matrix, gated, refused
    // side by side where their first terms reach the best, then scored round
    // by round.
    static_assert(kHypotheses % kAffineBatch == 0, "whole batches of rounds");
    static_assert(kGateLanes == kAffineBatch && kScoreLanes == kAffineBatch, "a lane per round");
    int sample[kSampleSize * kAffineBatch];  // sample s of round h at [s kAffineBatch + h]
    // Expanded point i of round h at [i kAffineBatch + h].
    float ax[kExpanded * kAffineBatch], ay[kExpanded * kAffineBatch];
    float bx[kExpanded * kAffineBatch], by[kExpanded * kAffineBatch];
    float hypotheses[9][kAffineBatch];  // element k of round h at [k][h], the last row unused
    // A score is never negative and is taken only strictly below best: once
    // best is 0 no later round can be taken (its draws are already made).
    for (int round = 0; round < kHypotheses && best > 0.0f; round += kAffineBatch) {
        for (int h = 0; h < kAffineBatch; ++h)
            for (int s = 0; s < kSampleSize; ++s) sample[s * kAffineBatch + h] = reduced(*next++, byT);
        expandRoundsLanes(pairs.data(), sample, ax, ay, bx, by);
        estimateAffineBatch(ax, ay, bx, by, kExpanded, hypotheses, 2);
        const unsigned gated = lanesPassingHypothesisGates(hypotheses);
        // Refused against the best before the rounds means refused after.
        const unsigned open = lanesOpenAfterFirstTerms(hypotheses, ta.data(), tb.data(),
                                                       ta.size(), radius2Exact, best, gated);
        for (int h = 0; h < kAffineBatch; ++h) {
            if (!(open >> h & 1u)) continue;
            float e[6];
            for (int k = 0; k < 6; ++k) e[k] = hypotheses[k][h];
            double sum;
            if (!consensusScoreBelow(e, ta.data(), tb.data(), ta.size(), radius2Exact, best, sum))
                continue;
            best = static_cast<float>(sum);
            std::copy(e, e + 6, bestH);
            accepted = true;
        }
    }
    if (!accepted) {
        m = identityMatrixF(3);
        return;
    }

    const float* h = bestH;
    const float radius = static_cast<float>(RDIST);
    std::vector<Point2f> inliersA, inliersB;
    for (int k = 0; k < n; ++k) {
        const float u = b[k].x, v = b[k].y;
        const float dx = a[k].x - (h[0] * u + h[1] * v + h[2]);
        const float dy = a[k].y - (h[3] * u + h[4] * v + h[5]);
        const float dist = static_cast<float>(std::sqrt(double(dx * dx + dy * dy)));
        if (radius > dist) {
            inliersA.push_back(a[k]);
            inliersB.push_back(b[k]);
        }
    }
    fitAffine2D(inliersB, inliersA, m);
}
