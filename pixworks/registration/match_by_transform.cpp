/*
 * Pairs the vertices of two frames when a transform M from q to s is already known. The s vertices
 * are binned into the matcher's cellGrid, each q vertex is mapped through M, and the nearby cells
 * are searched for the lowest combined position and descriptor score. One of two filters, chosen
 * by config.bucket, then removes pairs that disagree with their surroundings. cellGrid has to be
 * empty on entry, since leftover indices would be taken for vertices of s.
 */
#include <algorithm>
#include <cmath>

#include "VertexMatcher.h"
#include "truncate_toward_zero.h"

namespace {

struct Position {
    float x;
    float y;
};

Position mapped(const Matrix<float>& M, float x, float y) {
    // Affine only: a third row of M is never read and there is no perspective division, which is
    // why two rows are enough for matchByTransform.
    return Position{M.at(0, 0) * x + M.at(0, 1) * y + M.at(0, 2), M.at(1, 0) * x + M.at(1, 1) * y + M.at(1, 2)};
}

// Weight of each descriptor component: 1 / sigma^2 of the two frames' mean
// deviation, 999999.9 when that is below 0.001 or not a number.
void componentWeights(const RegFrame& s, const RegFrame& q, float weights[12]) {
    for (int k = 0; k < 12; ++k) {
        const float sigma = (s.attrDev[k] + q.attrDev[k]) * 0.5f;
        // At sigma = 0.001 the quotient is about 1000000, so the fixed weight continues it almost
        // without a jump.
        weights[k] = static_cast<double>(sigma) >= 0.001 ? 1.0f / (sigma * sigma) : 999999.9f;
    }
}

float weightedDistance(const float weights[12], const float* a, const float* b) {
    float sum = 0.0f;
    for (int k = 0; k < 12; ++k) {
        const float d = a[k] - b[k];
        sum += weights[k] * d * d;
    }
    return sum;
}

int32_t clampIndex(int32_t value, int32_t last) { return std::clamp(value, 0, last); }

}  // namespace

void VertexMatcher::matchByTransform(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out,
                                     const Matrix<float>& M) {
    if (M.data == nullptr || M.rows < 2 || M.cols != 3) throw "matchByTransform: the transform is not 3 x 3";
    float weights[12];
    componentWeights(s, q, weights);
    const int32_t ns = static_cast<int32_t>(s.vertices.size());
    out.assign(ns, -1);
    std::vector<float> partnerScore(ns, 0.0f);

    const float c = cellScale();
    const int32_t lastRow = gridRows - 1;
    const int32_t lastColumn = kGridSide - 1;
    // Declared before the first insertion so that releaseCells also runs when an allocation or a
    // filter throws; otherwise the next call could find old indices in the grid.
    struct CellRelease {
        VertexMatcher* matcher;
        ~CellRelease() { matcher->releaseCells(); }
    } release{this};
    for (int32_t i = 0; i < ns; ++i) {
        const RegVertex& v = s.vertices[i];
        const int32_t row = clampIndex(truncateTowardZero((v.y + 1.0f) * c), lastRow);
        const int32_t column = clampIndex(truncateTowardZero((v.x + 1.0f) * c), lastColumn);
        const int32_t cell = row * kGridSide + column;
        // Tested before the push, so each occupied cell enters usedCells once.
        if (cellGrid[cell].empty()) usedCells.push_back(cell);
        cellGrid[cell].push_back(i);
    }

    const float D = static_cast<float>(config.dataX) * static_cast<float>(config.dataX);
    // Both limits grow with the square of dataX. For 640, R2 is 22.2, a radius of 4.71, and B0 is
    // 33.3.
    const float R2 = D * 5.4253476e-05f;
    const float B0 = D * 8.138022e-05f;
    const int32_t nq = static_cast<int32_t>(q.vertices.size());
    for (int32_t j = 0; j < nq; ++j) {
        const RegVertex& query = q.vertices[j];
        const Position p = mapped(M, query.x, query.y);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        // Not clamped, unlike the cells of s: a position two or more cells outside the grid gives
        // an empty range and no partner. The 3 x 3 block covers the search radius only while a
        // cell, 1 / c wide, is at least sqrt(R2).
        const int32_t r = truncateTowardZero((p.y + 1.0f) * c);
        const int32_t cl = truncateTowardZero((p.x + 1.0f) * c);
        const int32_t rowFirst = std::max(r - 1, 0);
        const int32_t rowLast = std::min(r + 1, lastRow);
        const int32_t columnFirst = std::max(cl - 1, 0);
        const int32_t columnLast = std::min(cl + 1, lastColumn);
        int32_t best = -1;
        float bound = B0;
        for (int32_t row = rowFirst; row <= rowLast; ++row) {
            for (int32_t column = columnFirst; column <= columnLast; ++column) {
                for (int32_t i : cellGrid[row * kGridSide + column]) {
                    const RegVertex& candidate = s.vertices[i];
                    const float dx = candidate.x - p.x;
                    const float dy = candidate.y - p.y;
                    const float d2 = dx * dx + dy * dy;
                    if (!(d2 < R2)) continue;
                    const float e = weightedDistance(weights, candidate.attr, query.attr);
                    // The sum runs over twelve components in units of sigma squared: half a sigma
                    // off in each gives 3 and passes, one sigma in each gives 12 and fails. The
                    // negated form also rejects NaN.
                    if (!(e < 5.0f)) continue;
                    // The 1.5 keeps the descriptor in play when positions coincide. For dataX =
                    // 640, a candidate at d2 = 20 needs e below 1.55 to get under B0.
                    const float score = (d2 + 1.5f) * e;
                    if (score < bound) {
                        best = i;
                        bound = score;
                    }
                }
            }
        }
        // A contested s vertex goes to the lower score, and to the later query on a tie; the loser
        // is not offered its second choice. The -1 test is needed because partnerScore starts at
        // 0, which a first positive score would not beat.
        if (best >= 0 && (out[best] == -1 || bound <= partnerScore[best])) {
            out[best] = j;
            partnerScore[best] = bound;
        }
    }

    if (config.bucket == 1) {
        coherenceFilter(s, q, out);
    } else {
        edgeFilter(s, q, out, M);
    }
}

void VertexMatcher::coherenceFilter(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out) const {
    constexpr int kTally = 10;
    constexpr int kDense = 7;
    // The added 0.001 keeps x = dataX in the last column: 640 x 10 / 640.001 is just below 10 and
    // truncates to 9.
    const float columnScale = static_cast<float>(10.0 / (config.dataX + 0.001));
    const float rowScale = static_cast<float>(10.0 / (config.dataY + 0.001));
    const int32_t ns = static_cast<int32_t>(s.vertices.size());
    std::vector<int32_t> tallyCell(ns);
    for (int32_t i = 0; i < ns; ++i) {
        const int32_t column = clampIndex(truncateTowardZero(s.vertices[i].x * columnScale), kTally - 1);
        const int32_t row = clampIndex(truncateTowardZero(s.vertices[i].y * rowScale), kTally - 1);
        tallyCell[i] = row * kTally + column;
    }
    // Valid only where out[i] is not negative, so both callers test that first.
    auto displacement = [&](int32_t i) {
        const RegVertex& from = s.vertices[i];
        const RegVertex& to = q.vertices[out[i]];
        return std::pair<float, float>(to.x - from.x, to.y - from.y);
    };
    const float D = static_cast<float>(config.dataX) * static_cast<float>(config.dataX);
    const float baseThreshold = D * 2.7126738e-05f;
    // Each pass takes new means from the surviving pairs, so outliers already removed no longer
    // pull on them while the limit tightens. For dataX = 640 the squared limit is 11.1, 5.6, then
    // 3.7, a deviation of 3.33, 2.36 and 1.92.
    for (int pass = 1; pass <= 3; ++pass) {
        float sumX[kTally * kTally] = {};
        float sumY[kTally * kTally] = {};
        int count[kTally * kTally] = {};
        for (int32_t i = 0; i < ns; ++i) {
            if (out[i] < 0) continue;
            const auto d = displacement(i);
            sumX[tallyCell[i]] += d.first;
            sumY[tallyCell[i]] += d.second;
            ++count[tallyCell[i]];
        }
        const float threshold = static_cast<float>(static_cast<double>(baseThreshold) / pass);
        for (int32_t i = 0; i < ns; ++i) {
            const int cell = tallyCell[i];
            // Cells with seven or fewer pairs are left as they are, their mean resting on too few
            // displacements. Sums and counts stay fixed during this loop, so the order of removal
            // has no effect.
            if (out[i] < 0 || count[cell] <= kDense) continue;
            const auto d = displacement(i);
            const float ex = sumX[cell] / static_cast<float>(count[cell]) - d.first;
            const float ey = sumY[cell] / static_cast<float>(count[cell]) - d.second;
            if (ex * ex + ey * ey > threshold) out[i] = -1;
        }
    }
}

void VertexMatcher::edgeFilter(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out,
                               const Matrix<float>& M) const {
    std::vector<Position> Q(q.vertices.size());
    for (size_t j = 0; j < q.vertices.size(); ++j) Q[j] = mapped(M, q.vertices[j].x, q.vertices[j].y);
    std::vector<int32_t> hits(s.vertices.size(), 0);
    for (const RegEdge& edge : s.edges) {
        const int32_t ma = out[edge.a];
        const int32_t mb = out[edge.b];
        if (ma < 0 || mb < 0) continue;
        const RegVertex& pa = s.vertices[edge.a];
        const RegVertex& pb = s.vertices[edge.b];
        // Compares the edge in s with its mapped counterpart from q, so an error in M's
        // translation cancels and only its linear part and wrong partners show.
        const float dx = (pa.x - pb.x) - (Q[ma].x - Q[mb].x);
        const float dy = (pa.y - pb.y) - (Q[ma].y - Q[mb].y);
        // The edge vectors must differ by less than 2.5, a limit that does not scale with dataX.
        if (dx * dx + dy * dy < 6.25f) {
            ++hits[edge.a];
            ++hits[edge.b];
        }
    }
    // One agreeing edge is enough to keep both of its ends.
    for (size_t i = 0; i < out.size(); ++i) {
        if (hits[i] < 1) out[i] = -1;
    }
}
