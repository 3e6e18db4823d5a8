/*
 * Groups point indices by a counting sort: count per cell, sum the counts into offsets, then place
 * each index.
 */
#include "cell_buckets.h"

#include "invariant.h"

CellBuckets::CellBuckets(size_t cellCount, const std::vector<int64_t>& cellOf)
    : start_(cellCount + 1, 0) {
    for (int64_t cell : cellOf) {
        INVARIANT(cell >= -1 && cell < static_cast<int64_t>(cellCount));
        if (cell >= 0) ++start_[cell + 1];
    }
    for (size_t c = 0; c < cellCount; ++c) start_[c + 1] += start_[c];
    indices_.resize(static_cast<size_t>(start_[cellCount]));
    // Write positions advance in this copy, so start_ keeps the offsets begin() and end() read.
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (size_t k = 0; k < cellOf.size(); ++k)
        if (cellOf[k] >= 0) indices_[fill[cellOf[k]]++] = static_cast<int>(k);
}
