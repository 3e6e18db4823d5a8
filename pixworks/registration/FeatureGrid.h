#pragma once

#include <cstddef>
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
        forEachCandidateRun(p, [&](size_t first, size_t last) {
            for (size_t s = first; s < last; ++s) visit(slots()[s]);
        });
    }

    // The same points as runs of slots: visit(first, last) for each column,
    // its points in the slots first .. last - 1 (slot s holds the point
    // slots()[s]), in forEachCandidate's order.
    template <class VisitRun>
    void forEachCandidateRun(Point2f p, VisitRun visit) const {
        int column, row;
        if (!cellOf(p, column, row)) return;
        const int lastColumn = column + 1 < columns_ ? column + 1 : columns_ - 1;
        const int firstRow = row > 0 ? row - 1 : 0;
        const int lastRow = row + 1 < rows_ ? row + 1 : rows_ - 1;
        const int* slot0 = slots();
        for (int c = column > 0 ? column - 1 : 0; c <= lastColumn; ++c) {
            const size_t top = static_cast<size_t>(c) * static_cast<size_t>(rows_);
            visit(static_cast<size_t>(buckets_.begin(top + firstRow) - slot0),
                  static_cast<size_t>(buckets_.end(top + lastRow) - slot0));
        }
    }

    // The points of every cell, cells column by column and top to bottom in
    // a column, ascending index in a cell.
    const int* slots() const { return buckets_.begin(0); }
    size_t slotCount() const {
        return static_cast<size_t>(buckets_.end(static_cast<size_t>(columns_) * rows_ - 1) -
                                   slots());
    }

    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // The cell of p: false when it lies in none.
    bool cellOf(Point2f p, int& column, int& row) const;

private:
    std::vector<int64_t> cellsOf(const std::vector<Point2f>& positions) const;

    float cellSize_;
    int columns_;
    int rows_;
    CellBuckets buckets_;
};
