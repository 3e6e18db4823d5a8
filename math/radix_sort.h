#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A key with the index of what it belongs to.
template <typename Key>
struct KeyedIndex {
    Key key;
    int32_t index;
};

// Sorts by increasing key, equal keys kept in their order (least significant
// byte first, a pass skipped where every key has the same byte). `scratch`
// is resized to match.
template <typename Key>
void radixSort(std::vector<KeyedIndex<Key>>& items, std::vector<KeyedIndex<Key>>& scratch) {
    scratch.resize(items.size());
    for (unsigned shift = 0; shift < 8 * sizeof(Key); shift += 8) {
        size_t count[256] = {};
        for (const KeyedIndex<Key>& k : items) ++count[(k.key >> shift) & 0xff];
        if (items.empty() || count[(items[0].key >> shift) & 0xff] == items.size()) continue;
        size_t start = 0;
        for (size_t& c : count) {
            const size_t here = c;
            c = start;
            start += here;
        }
        for (const KeyedIndex<Key>& k : items) scratch[count[(k.key >> shift) & 0xff]++] = k;
        items.swap(scratch);
    }
}
