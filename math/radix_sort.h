#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Sorts the items by increasing key, equal keys kept in their order: least
// significant byte first, byteOf(item, b) giving byte b of an item's key
// (b = 0 the least significant, keyBytes of them), a pass skipped where
// every key has the same byte. `scratch` is resized to match.
template <typename Item, typename ByteOf>
void radixSort(std::vector<Item>& items, std::vector<Item>& scratch, int keyBytes, ByteOf byteOf) {
    if (items.empty()) return;
    scratch.resize(items.size());
    std::vector<std::array<size_t, 256>> count(size_t(keyBytes), std::array<size_t, 256>{});
    for (const Item& item : items)
        for (int b = 0; b < keyBytes; ++b) ++count[b][byteOf(item, b)];
    for (int b = 0; b < keyBytes; ++b) {
        std::array<size_t, 256>& c = count[b];
        if (c[byteOf(items[0], b)] == items.size()) continue;
        size_t start = 0;
        for (size_t& bucket : c) {
            const size_t here = bucket;
            bucket = start;
            start += here;
        }
        for (const Item& item : items) scratch[c[byteOf(item, b)]++] = item;
        items.swap(scratch);
    }
}

// A key with the index of what it belongs to.
struct KeyedIndex {
    uint32_t key;
    int32_t index;
};

// radixSort over the whole 32-bit key.
inline void radixSort(std::vector<KeyedIndex>& items, std::vector<KeyedIndex>& scratch,
                      int keyBytes = 4) {
    radixSort(items, scratch, keyBytes,
              [](const KeyedIndex& k, int b) { return unsigned(k.key >> (8 * b)) & 0xffu; });
}

// Order-keeping map of a double onto unsigned integers, for keys of the
// sort above: NaN aside, a < b exactly when the maps compare so, except
// that -0 maps below +0.
inline uint64_t orderedBits(double d) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof d, "64-bit doubles");
    std::memcpy(&bits, &d, sizeof bits);
    return (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
}
