#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Point indices grouped by cell: every cell lists its points in ascending
// index. Built once from the cell of every point; read-only afterwards.
class CellBuckets {
public:
    // cellOf[k] is the cell of point k, in [0, cellCount), or -1 for a point
    // that belongs to no cell. A cell outside the range is a broken
    // invariant and throws.
    CellBuckets(size_t cellCount, const std::vector<int64_t>& cellOf);

    const int* begin(size_t cell) const { return indices_.data() + start_[cell]; }
    const int* end(size_t cell) const { return indices_.data() + start_[cell + 1]; }

private:
    std::vector<int> start_;  // cellCount + 1 offsets into indices_
    std::vector<int> indices_;
};
