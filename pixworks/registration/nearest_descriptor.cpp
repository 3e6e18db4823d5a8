#include "nearest_descriptor.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cell_buckets.h"
#include "filter_support.h"
#include "invariant.h"
#include "slot_descriptors.h"

namespace {

// Cells per side of the position grid at most; bounds its size for any
// spread of the points.
constexpr double kMaxCellsPerSide = 256.0;
// Widening of every query, in cells: far more than the rounding of the
// float distance test and of the cell coordinates, so no point that passes
// the test is left out.
constexpr double kQuerySlack = 1e-3;

bool finite(Point2f p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Square grid over the area within reach of the query positions: the
// bounding box of the finite ones, widened by reach and a margin for
// rounding. Mapped positions outside that area, or not finite, are in no
// cell: they are out of reach of every query. Cell coordinates are formed
// in double; a query box is clipped to the grid.
class PositionGrid {
public:
    PositionGrid(const std::vector<Point2f>& points, const std::vector<Point2f>& queries,
                 double reach)
        : reach_(reach) {
        double minX = std::numeric_limits<double>::infinity(), minY = minX;
        double maxX = -minX, maxY = -minX;
        for (const Point2f& p : queries) {
            minX = std::min(minX, double(p.x));
            maxX = std::max(maxX, double(p.x));
            minY = std::min(minY, double(p.y));
            maxY = std::max(maxY, double(p.y));
        }
        const double magnitude =
            std::max({std::fabs(minX), std::fabs(maxX), std::fabs(minY), std::fabs(maxY)});
        const double pad = reach * 1.01 + 1e-6 * magnitude;
        originX_ = minX - pad;
        originY_ = minY - pad;
        const double spanX = maxX + pad - originX_, spanY = maxY + pad - originY_;
        cell_ = std::max({reach / 2.0, spanX / kMaxCellsPerSide, spanY / kMaxCellsPerSide});
        columns_ = static_cast<int>(std::floor(spanX / cell_)) + 1;
        rows_ = static_cast<int>(std::floor(spanY / cell_)) + 1;
        std::vector<int64_t> cells;
        cells.reserve(points.size());
        for (const Point2f& p : points) {
            const bool inArea = finite(p) && double(p.x) >= originX_ &&
                                double(p.x) <= originX_ + spanX && double(p.y) >= originY_ &&
                                double(p.y) <= originY_ + spanY;
            cells.push_back(inArea ? static_cast<int64_t>(clamped(rowOf(p.y), rows_)) * columns_ +
                                         clamped(columnOf(p.x), columns_)
                                   : -1);
        }
        buckets_ = CellBuckets(static_cast<size_t>(columns_) * rows_, cells);
    }

    // Calls visit(first, last) for each grid row that the box of half side
    // reach around the finite point p meets: the points of its cells in that
    // box are the slots first .. last - 1 of the cell order (slot k holds
    // point pointAt(k)). The row of p comes first, then the others outward:
    // the points nearest p are met early.
    template <class Visit>
    void forEachRowOfSlots(Point2f p, Visit visit) const {
        int c0, c1, r0, r1;
        if (!span(columnOf(p.x), columns_, c0, c1) || !span(rowOf(p.y), rows_, r0, r1)) return;
        const int* slot0 = buckets_.begin(0);
        auto visitRow = [&](int r) {
            const size_t row = static_cast<size_t>(r) * columns_;
            visit(buckets_.begin(row + c0) - slot0, buckets_.end(row + c1) - slot0);
        };
        const int own = std::clamp(clamped(rowOf(p.y), rows_), r0, r1);
        visitRow(own);
        for (int step = 1; own - step >= r0 || own + step <= r1; ++step) {
            if (own - step >= r0) visitRow(own - step);
            if (own + step <= r1) visitRow(own + step);
        }
    }

    // The points in cell order, cells row by row, ascending index in a cell.
    const int* slots() const { return buckets_.begin(0); }
    size_t slotCount() const {
        return static_cast<size_t>(buckets_.end(static_cast<size_t>(columns_) * rows_ - 1) -
                                   buckets_.begin(0));
    }

private:
    double columnOf(float x) const { return (double(x) - originX_) / cell_; }
    double rowOf(float y) const { return (double(y) - originY_) / cell_; }

    static int clamped(double coordinate, int count) {
        return static_cast<int>(std::clamp(std::floor(coordinate), 0.0, double(count - 1)));
    }

    // Cells from centre - reach to centre + reach (in cells), widened by the
    // slack and clipped to [0, count); false when the range misses the grid.
    bool span(double centre, int count, int& first, int& last) const {
        const double halfWidth = reach_ / cell_ + kQuerySlack;
        const double lo = std::floor(centre - halfWidth), hi = std::floor(centre + halfWidth);
        if (hi < 0.0 || lo > double(count - 1)) return false;
        first = static_cast<int>(std::max(lo, 0.0));
        last = static_cast<int>(std::min(hi, double(count - 1)));
        return true;
    }

    double reach_;
    double originX_ = 0.0, originY_ = 0.0;
    double cell_ = 1.0;
    int columns_ = 1, rows_ = 1;
    CellBuckets buckets_{1, {}};
};

// The mapped positions and descriptors of the second list in the grid's
// cell order (SlotPositions, SlotDescriptors), so that a run of slots is
// scored as a vector.
struct SlotColumns {
    SlotColumns(const PositionGrid& grid, const std::vector<CornerFeature>& b,
                const std::vector<Point2f>& mappedB)
        : index(grid.slots(), grid.slots() + grid.slotCount()),
          at(grid.slots(), grid.slotCount(), mappedB),
          descriptors(grid.slots(), grid.slotCount(), b) {}

    // Calls offer(s, d) for the slots s in first .. last - 1 whose mapped
    // position lies at a squared float distance below radius2 from f and
    // whose descriptor distance d to f is at most bound (read before every
    // vector of slots; bound only falls): d is descriptorDistance's value,
    // the same float operations in the same order, a vector of slots at a
    // time (eight with AVX2, else four). A vector whose slots are all out
    // of reach or have lane 0 above bound is passed over before the other
    // lanes.
    template <class Offer>
    void scan(const CornerFeature& f, float radius2, size_t first, size_t last, const float& bound,
              bool widest, Offer offer) const {
        if (widest && cpu_has_avx2())
            scan8(f, radius2, first, last, bound, offer);
        else
            scan4(f, radius2, first, last, bound, offer);
    }

    template <class Offer>
    void scan4(const CornerFeature& f, float radius2, size_t first, size_t last, const float& bound,
               Offer offer) const {
        const __m128 fx = _mm_set1_ps(f.x), fy = _mm_set1_ps(f.y), r2 = _mm_set1_ps(radius2);
        for (size_t s = first; s < last; s += 4) {
            const int lanes = last - s >= 4 ? 0xF : (1 << (last - s)) - 1;
            const __m128 dx = _mm_sub_ps(fx, _mm_loadu_ps(&at.x[s]));
            const __m128 dy = _mm_sub_ps(fy, _mm_loadu_ps(&at.y[s]));
            const __m128 near =
                _mm_cmplt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), r2);
            const __m128 limit = _mm_set1_ps(bound);
            // As in scan8: lane 0 above bound rules a slot out.
            const __m128 lane0 = descriptors.lane4(f, s, 0);
            const __m128 open = _mm_and_ps(near, _mm_cmple_ps(lane0, limit));
            if ((_mm_movemask_ps(open) & lanes) == 0) continue;
            const __m128 lane1 = descriptors.lane4(f, s, 1);
            const __m128 d = _mm_add_ps(_mm_add_ps(lane0, descriptors.lane4(f, s, 2)),
                                        _mm_add_ps(lane1, descriptors.lane4(f, s, 3)));
            const int taken = _mm_movemask_ps(_mm_and_ps(near, _mm_cmple_ps(d, limit))) & lanes;
            if (taken == 0) continue;
            alignas(16) float value[4];
            _mm_store_ps(value, d);
            for (int k = 0; k < 4; ++k)
                if (taken & (1 << k)) offer(s + k, value[k]);
        }
    }

    template <class Offer>
    [[gnu::target("avx2")]] void scan8(const CornerFeature& f, float radius2, size_t first,
                                       size_t last, const float& bound, Offer offer) const {
        const __m256 fx = _mm256_set1_ps(f.x), fy = _mm256_set1_ps(f.y),
                     r2 = _mm256_set1_ps(radius2);
        for (size_t s = first; s < last; s += 8) {
            const int lanes = last - s >= 8 ? 0xFF : (1 << (last - s)) - 1;
            const __m256 dx = _mm256_sub_ps(fx, _mm256_loadu_ps(&at.x[s]));
            const __m256 dy = _mm256_sub_ps(fy, _mm256_loadu_ps(&at.y[s]));
            const __m256 near = _mm256_cmp_ps(
                _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), r2, _CMP_LT_OQ);
            const __m256 limit = _mm256_set1_ps(bound);
            // The sum is at least each of its non-negative parts: a slot
            // whose lane 0 is above bound is not taken. One test for both
            // (a slot is seldom out of reach).
            const __m256 lane0 = descriptors.lane8(f, s, 0);
            const __m256 open = _mm256_and_ps(near, _mm256_cmp_ps(lane0, limit, _CMP_LE_OQ));
            if ((_mm256_movemask_ps(open) & lanes) == 0) continue;
            const __m256 lane1 = descriptors.lane8(f, s, 1);
            const __m256 d = _mm256_add_ps(_mm256_add_ps(lane0, descriptors.lane8(f, s, 2)),
                                           _mm256_add_ps(lane1, descriptors.lane8(f, s, 3)));
            const int taken =
                _mm256_movemask_ps(_mm256_and_ps(near, _mm256_cmp_ps(d, limit, _CMP_LE_OQ))) &
                lanes;
            if (taken == 0) continue;
            alignas(32) float value[8];
            _mm256_store_ps(value, d);
            for (int k = 0; k < 8; ++k)
                if (taken & (1 << k)) offer(s + k, value[k]);
        }
    }

    std::vector<int> index;  // the point in each slot
    SlotPositions at;
    SlotDescriptors descriptors;
};

}  // namespace

std::vector<DescriptorPartner> nearestDescriptorPartners(const std::vector<CornerFeature>& a,
                                                         const std::vector<int>& queries,
                                                         const std::vector<CornerFeature>& b,
                                                         const std::vector<Point2f>& mappedB,
                                                         float searchRadius, float ceiling,
                                                         bool widest) {
    INVARIANT(mappedB.size() == b.size());
    std::vector<DescriptorPartner> partners(a.size());
    const float radius2 = searchRadius * searchRadius;
    // No squared distance is below a bound that is not positive, and no
    // position that is not finite passes the test.
    if (!(radius2 > 0.0f)) return partners;

    // Takes b[j] at descriptor distance d when it beats best (NaN never does).
    auto offer = [](DescriptorPartner& best, float d, int j) {
        if (d < best.distance || (d == best.distance && best.index >= 0 && j < best.index)) {
            best.index = j;
            best.distance = d;
        }
    };
    // partners[i] := the best that offers(best) leaves, from none below the
    // ceiling.
    auto search = [&](int i, auto&& offers) {
        DescriptorPartner best;
        best.distance = ceiling;
        offers(best);
        if (best.index >= 0) partners[i] = best;
    };

    const double reach = std::fabs(double(searchRadius));
    if (!std::isfinite(double(radius2)) || !std::isfinite(reach)) {
        // The radius excludes no finite distance worth a grid: scan b whole.
        for (int i : queries)
            search(i, [&](DescriptorPartner& best) {
                const CornerFeature& f = a[i];
                for (int j = 0; j < static_cast<int>(b.size()); ++j) {
                    const float dx = f.x - mappedB[j].x;
                    const float dy = f.y - mappedB[j].y;
                    if (dx * dx + dy * dy < radius2) offer(best, descriptorDistance(f, b[j]), j);
                }
            });
        return partners;
    }
    std::vector<int> finiteQueries;
    std::vector<Point2f> queryPositions;
    for (int i : queries)
        if (finite(positionOf(a[i]))) {
            finiteQueries.push_back(i);
            queryPositions.push_back(positionOf(a[i]));
        }
    if (finiteQueries.empty()) return partners;
    const PositionGrid grid(mappedB, queryPositions, reach);
    const SlotColumns columns(grid, b, mappedB);
    for (int i : finiteQueries)
        search(i, [&](DescriptorPartner& best) {
            grid.forEachRowOfSlots(positionOf(a[i]), [&](size_t first, size_t last) {
                columns.scan(a[i], radius2, first, last, best.distance, widest,
                             [&](size_t s, float d) { offer(best, d, columns.index[s]); });
            });
        });
    return partners;
}
