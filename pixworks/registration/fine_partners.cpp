/*
 * Finds each query's cheapest candidate near its search position, weighing image distance against
 * descriptor distance. The grid supplies the candidates, either one by one or as runs of
 * consecutive slots scored eight at a time with AVX2. Both paths must apply the same float
 * operations and visit order, since rounding and ties decide the partner. The best cost and
 * partner are carried through all of a query's candidates, so a later one has to beat everything
 * seen before it.
 */
#include "fine_partners.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "filter_support.h"
#include "slot_descriptors.h"

namespace {

// Points on the border are outside, and a NaN coordinate fails the comparisons too.
bool strictlyInside(Point2f p, int32_t width, int32_t height) {
    return double(p.x) > 0.0 && double(p.x) < double(width) && double(p.y) > 0.0 &&
           double(p.y) < double(height);
}

// One query's partner, a candidate at a time.
int32_t cheapestOneByOne(const CornerFeature& query, Point2f queryAt, Point2f searchAt,
                         const std::vector<CornerFeature>& candidates,
                         const std::vector<Point2f>& candidateAt, const FeatureGrid& grid,
                         float bound, float limit) {
    int32_t partner = -1;
    // Starting at the bound means a candidate costing exactly that much is refused and the partner
    // stays -1.
    float best = bound;
    grid.forEachCandidate(searchAt, [&](int c) {
        const float d = descriptorDistance(query, candidates[c]);
        // Written as a negation so that a NaN distance is skipped as well.
        if (!(d < limit)) return;
        const float dx = queryAt.x - candidateAt[c].x, dy = queryAt.y - candidateAt[c].y;
        const float distance = static_cast<float>(std::sqrt(double(dx * dx + dy * dy)));
        // The added 10 keeps the descriptor decisive at zero distance: offsets (3, 4) with d = 2
        // cost (5 + 10) * 2 = 30, while a perfect position with d = 4 costs 40 and loses.
        const float cost = (distance + 10.0f) * d;
        if (cost < best) {
            partner = c;
            best = cost;
        }
    });
    return partner;
}

// The slots first .. last - 1 offered to (best, partner) as cheapestOneByOne
// offers their candidates, eight at a time: the descriptor distances as
// descriptorDistance forms them, the costs of the slots below the limit with
// the same float and double operations, then taken in slot order.
[[gnu::target("avx2")]] void offerEights(const CornerFeature& query, Point2f queryAt,
                                         const SlotDescriptors& slots, const SlotPositions& at,
                                         const int* pointOfSlot, size_t first, size_t last,
                                         float limit, float& bestSoFar, int32_t& partnerSoFar) {
    // Held here while the slots are scanned (a store through the references
    // could alias the query).
    float best = bestSoFar;
    int32_t partner = partnerSoFar;
    const __m256 below = _mm256_set1_ps(limit), qx = _mm256_set1_ps(queryAt.x),
                 qy = _mm256_set1_ps(queryAt.y), ten = _mm256_set1_ps(10.0f);
    for (size_t s = first; s < last; s += 8) {
        // One bit per slot of this run: with 5 left the mask is 31. The position loads below still
        // span eight floats, so their arrays need room past the last slot.
        const int lanes = last - s >= 8 ? 0xFF : (1 << (last - s)) - 1;
        // The distance is at least its non-negative lane 0: a slot whose
        // lane 0 is not below the limit is not taken.
        const __m256 lane0 = slots.lane8(query, s, 0);
        if ((_mm256_movemask_ps(_mm256_cmp_ps(lane0, below, _CMP_LT_OQ)) & lanes) == 0) continue;
        const __m256 lane1 = slots.lane8(query, s, 1);
        // The grouping (0 + 2) + (1 + 3) is part of the result, because float addition rounds
        // differently in another order.
        const __m256 d = _mm256_add_ps(_mm256_add_ps(lane0, slots.lane8(query, s, 2)),
                                       _mm256_add_ps(lane1, slots.lane8(query, s, 3)));
        const int taken = _mm256_movemask_ps(_mm256_cmp_ps(d, below, _CMP_LT_OQ)) & lanes;
        if (taken == 0) continue;
        const __m256 dx = _mm256_sub_ps(qx, _mm256_loadu_ps(&at.x[s]));
        const __m256 dy = _mm256_sub_ps(qy, _mm256_loadu_ps(&at.y[s]));
        const __m256 squared = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
        // Four doubles fill a vector, so each half is widened, rooted and narrowed separately,
        // giving the single rounding to float of the one-by-one path.
        const __m128 low =
            _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(squared))));
        const __m128 high =
            _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(squared, 1))));
        alignas(32) float cost[8];
        _mm256_store_ps(cost, _mm256_mul_ps(_mm256_add_ps(_mm256_set_m128(high, low), ten), d));
        // Clearing the lowest set bit visits lanes in ascending order: 0b10100 gives k = 2, then
        // 4. With the strict comparison, the earlier slot wins a tie.
        for (unsigned t = static_cast<unsigned>(taken); t != 0; t &= t - 1) {
            const int k = __builtin_ctz(t);
            if (cost[k] < best) {
                partner = pointOfSlot[s + k];
                best = cost[k];
            }
        }
    }
    bestSoFar = best;
    partnerSoFar = partner;
}

// One query's partner, the candidates of each run of slots eight at a time.
int32_t cheapestByEights(const CornerFeature& query, Point2f queryAt, Point2f searchAt,
                         const SlotDescriptors& slots, const SlotPositions& at,
                         const FeatureGrid& grid, float bound, float limit) {
    int32_t partner = -1;
    float best = bound;
    // best and partner outlive each run, so runs compete with one another as well.
    grid.forEachCandidateRun(searchAt, [&](size_t first, size_t last) {
        offerEights(query, queryAt, slots, at, grid.slots(), first, last, limit, best, partner);
    });
    return partner;
}

}  // namespace

std::vector<int32_t> cheapestFinePartners(const std::vector<CornerFeature>& queries,
                                          const std::vector<Point2f>& queryAt,
                                          const std::vector<Point2f>& searchAt,
                                          const std::vector<CornerFeature>& candidates,
                                          const std::vector<Point2f>& candidateAt,
                                          const FeatureGrid& grid, int width, int height,
                                          float bound, float descriptorLimit, bool widest) {
    // The other query lists are indexed by the same k, so they must be at least as long as
    // searchAt.
    std::vector<int32_t> partner(searchAt.size(), -1);
    if (widest && cpu_has_avx2()) {
        // Descriptors and positions are laid out in slot order once and reused by every query,
        // which lets a run be loaded as consecutive elements.
        const SlotDescriptors slots(grid.slots(), grid.slotCount(), candidates);
        const SlotPositions at(grid.slots(), grid.slotCount(), candidateAt);
        for (size_t k = 0; k < searchAt.size(); ++k)
            if (strictlyInside(searchAt[k], width, height))
                partner[k] = cheapestByEights(queries[k], queryAt[k], searchAt[k], slots, at, grid,
                                              bound, descriptorLimit);
        return partner;
    }
    for (size_t k = 0; k < searchAt.size(); ++k)
        if (strictlyInside(searchAt[k], width, height))
            partner[k] = cheapestOneByOne(queries[k], queryAt[k], searchAt[k], candidates,
                                          candidateAt, grid, bound, descriptorLimit);
    return partner;
}
