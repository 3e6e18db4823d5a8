#include "nearest_descriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cell_buckets.h"
#include "invariant.h"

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

    // Calls visit(index) for every point whose cell meets the box of half
    // side reach around the finite point p.
    template <class Visit>
    void forEachNear(Point2f p, Visit visit) const {
        int c0, c1, r0, r1;
        if (!span(columnOf(p.x), columns_, c0, c1) || !span(rowOf(p.y), rows_, r0, r1)) return;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const size_t cell = static_cast<size_t>(r) * columns_ + c;
                for (const int* k = buckets_.begin(cell); k != buckets_.end(cell); ++k) visit(*k);
            }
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

}  // namespace

std::vector<DescriptorPartner> nearestDescriptorPartners(const std::vector<CornerFeature>& a,
                                                         const std::vector<int>& queries,
                                                         const std::vector<CornerFeature>& b,
                                                         const std::vector<Point2f>& mappedB,
                                                         float searchRadius, float ceiling) {
    INVARIANT(mappedB.size() == b.size());
    std::vector<DescriptorPartner> partners(a.size());
    const float radius2 = searchRadius * searchRadius;
    // No squared distance is below a bound that is not positive, and no
    // position that is not finite passes the test.
    if (!(radius2 > 0.0f)) return partners;

    auto consider = [&](const CornerFeature& f, DescriptorPartner& best, int j) {
        const float dx = f.x - mappedB[j].x;
        const float dy = f.y - mappedB[j].y;
        if (!(dx * dx + dy * dy < radius2)) return;
        const float d = descriptorDistance(f, b[j]);
        if (d < best.distance || (d == best.distance && best.index >= 0 && j < best.index)) {
            best.index = j;
            best.distance = d;
        }
    };
    auto search = [&](int i, auto&& forEachCandidate) {
        DescriptorPartner best;
        best.distance = ceiling;
        forEachCandidate([&](int j) { consider(a[i], best, j); });
        partners[i] = best.index >= 0 ? best : DescriptorPartner{};
    };

    const double reach = std::fabs(double(searchRadius));
    if (!std::isfinite(double(radius2)) || !std::isfinite(reach)) {
        // The radius excludes no finite distance worth a grid: scan b whole.
        for (int i : queries)
            search(i, [&](auto&& visit) {
                for (int j = 0; j < static_cast<int>(b.size()); ++j) visit(j);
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
    for (int i : finiteQueries)
        search(i, [&](auto&& visit) { grid.forEachNear(positionOf(a[i]), visit); });
    return partners;
}
