/*
 * Gives each position one linear cell number, column by column, or -1 when it lies outside the
 * grid, and builds the buckets from that list. The same cellOf test serves construction and
 * lookup, so a query and a stored point at equal positions land in the same cell.
 */
#include "FeatureGrid.h"

#include "invariant.h"
#include "truncate_toward_zero.h"

namespace {

int cellsAcross(int extent, int cellSize) {
    INVARIANT(extent >= 1 && cellSize >= 1);
    // Rounds up so a partial last cell counts: extent 100 with cellSize 32 gives 131 / 32 = 4. The
    // 64-bit sum cannot overflow near the int limit.
    return static_cast<int>((static_cast<int64_t>(extent) + cellSize - 1) / cellSize);
}

}  // namespace

// cellsOf runs inside this list and reads cellSize_, columns_ and rows_, so those members must
// stay declared before buckets_.
FeatureGrid::FeatureGrid(const std::vector<Point2f>& positions, int width, int height, int cellSize)
    : cellSize_(static_cast<float>(cellSize)),
      columns_(cellsAcross(width, cellSize)),
      rows_(cellsAcross(height, cellSize)),
      buckets_(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), cellsOf(positions)) {}

bool FeatureGrid::cellOf(Point2f p, int& column, int& row) const {
    // Written as a negated test so that NaN, which fails each comparison, is rejected too.
    if (!(p.x >= 0.0f && p.y >= 0.0f)) return false;
    column = truncateTowardZero(p.x / cellSize_);
    row = truncateTowardZero(p.y / cellSize_);
    return column >= 0 && column < columns_ && row >= 0 && row < rows_;
}

std::vector<int64_t> FeatureGrid::cellsOf(const std::vector<Point2f>& positions) const {
    std::vector<int64_t> cells;
    cells.reserve(positions.size());
    for (const Point2f& p : positions) {
        int column, row;
        cells.push_back(cellOf(p, column, row) ? static_cast<int64_t>(column) * rows_ + row : -1);
    }
    return cells;
}
