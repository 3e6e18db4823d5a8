#pragma once

#include <cstdint>
#include <vector>

// The stages' ranking record: a single-precision value and the index it
// belongs to.
struct RankRecord {
    float value;
    int32_t index;
};

// Sorts ascending by value, equal values by ascending index; NaN values go
// last (in index order), so the order is total whatever the values.
void sortRanking(std::vector<RankRecord>& records);
