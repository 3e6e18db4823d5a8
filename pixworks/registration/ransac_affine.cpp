#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "RobustEstimator.h"
#include "affine_fit.h"
#include "affine_fit_2d.h"
#include "consensus_score.h"
#include "exact_remainder.h"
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
    for (int k = 0; k < t; ++k) {
        ta[k] = a[order[k]];
        tb[k] = b[order[k]];
    }

    const int64_t radius2Exact = int64_t(RDIST) * RDIST;
    float best = static_cast<float>(double(n) * 2.0 * double(radius2Exact));
    float bestH[9];
    bool accepted = false;
    // Each sample's pairs expanded to three points each; the samples of
    // kAffineBatch rounds fitted at once without a matrix, then gated and
    // scored round by round.
    constexpr int kExpanded = 3 * kSampleSize / 2;
    static_assert(kHypotheses % kAffineBatch == 0, "whole batches of rounds");
    Point2f sa[kSampleSize], sb[kSampleSize], ea[kExpanded], eb[kExpanded];
    // Expanded point i of round h at [i kAffineBatch + h].
    float ax[kExpanded * kAffineBatch], ay[kExpanded * kAffineBatch];
    float bx[kExpanded * kAffineBatch], by[kExpanded * kAffineBatch];
    float hypotheses[kAffineBatch][9];
    for (int round = 0; round < kHypotheses; round += kAffineBatch) {
        for (int h = 0; h < kAffineBatch; ++h) {
            for (int s = 0; s < kSampleSize; ++s) {
                const int r = reduced(*next++, byT);
                sa[s] = ta[r];
                sb[s] = tb[r];
            }
            for (int p = 0; p < kSampleSize / 2; ++p) {
                expandPointPair(sb[2 * p], sb[2 * p + 1], eb + 3 * p);
                expandPointPair(sa[2 * p], sa[2 * p + 1], ea + 3 * p);
            }
            for (int i = 0; i < kExpanded; ++i) {
                ax[i * kAffineBatch + h] = eb[i].x;
                ay[i * kAffineBatch + h] = eb[i].y;
                bx[i * kAffineBatch + h] = ea[i].x;
                by[i * kAffineBatch + h] = ea[i].y;
            }
        }
        estimateAffineBatch(ax, ay, bx, by, kExpanded, hypotheses);
        for (const float* hypothesis : hypotheses) {
            if (!passesHypothesisGates(hypothesis)) continue;
            double sum;
            if (!consensusScoreBelow(hypothesis, ta.data(), tb.data(), ta.size(), radius2Exact,
                                     best, sum))
                continue;
            best = static_cast<float>(sum);
            std::copy(hypothesis, hypothesis + 9, bestH);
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
