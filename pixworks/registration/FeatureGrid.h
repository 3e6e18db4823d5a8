#pragma once

#include <cstdint>
#include <vector>

#include "cell_buckets.h"
#include "vectors.h"

// Bucket grid of the fine matching over the positions of one feature list:
// columns = ceil(width / cellSize), rows = ceil(height / cellSize); the
// point (x, y) lies in column x / cellSize and row y / cellSize, quotients in
// float truncated toward zero. Positions that are negative, not finite, or
// whose column or row falls outside the grid are in no cell. Built once,
// read-only afterwards. width, height and cellSize must be at least 1 (a
// broken invariant throws).
class FeatureGrid {
public:
    FeatureGrid(const std::vector<Point2f>& positions, int width, int height, int cellSize);

    // Calls visit(index) for the points of the cells around p: columns c - 1
    // to c + 1 and, in each, rows r - 1 to r + 1 (clipped to the grid), each
    // cell's points in ascending index, with (c, r) the cell of p. A p that
    // lies in no cell gathers nothing.
    template <class Visit>
    void forEachCandidate(Point2f p, Visit visit) const {
        int column, row;
        if (!cellOf(p, column, row)) return;
        const int lastColumn = column + 1 < columns_ ? column + 1 : columns_ - 1;
        const int lastRow = row + 1 < rows_ ? row + 1 : rows_ - 1;
        for (int c = column > 0 ? column - 1 : 0; c <= lastColumn; ++c)
            for (int r = row > 0 ? row - 1 : 0; r <= lastRow; ++r) {
                const size_t cell = static_cast<size_t>(r) * static_cast<size_t>(columns_) + c;
                for (const int* k = buckets_.begin(cell); k != buckets_.end(cell); ++k) visit(*k);
            }
    }

    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    bool cellOf(Point2f p, int& column, int& row) const;
    std::vector<int64_t> cellsOf(const std::vector<Point2f>& positions) const;

    float cellSize_;
    int columns_;
    int rows_;
    CellBuckets buckets_;
};
