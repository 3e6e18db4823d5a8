/*
 * Sorts records with a comparison that stays a strict weak ordering even with NaN, as std::sort
 * requires.
 */
#include "ranking_record.h"

#include <algorithm>
#include <cmath>

void sortRanking(std::vector<RankRecord>& records) {
    std::sort(records.begin(), records.end(), [](const RankRecord& a, const RankRecord& b) {
        const bool aNan = std::isnan(a.value), bNan = std::isnan(b.value);
        // 1.5 against NaN gives true, the reverse false.
        if (aNan != bNan) return bNan;
        if (!aNan && a.value != b.value) return a.value < b.value;
        return a.index < b.index;
    });
}
