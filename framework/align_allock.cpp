#include "align_allock.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "align_allock_uninit.h"

// Layout: the block of n + 40 bytes from new[]; the returned start is the block's
// address plus 40 rounded down to a multiple of 32, and the 8 bytes before the
// start hold the block's address.
namespace {

constexpr uint64_t kAlignment = 32;
constexpr uint64_t kSlack = 40;

}  // namespace

void* align_allock(uint64_t n) {
    void* start = align_allock_uninit(n);
    if (start) std::memset(start, 0, n);
    return start;
}

void* align_allock_uninit(uint64_t n) {
    if (n > std::numeric_limits<uint64_t>::max() - kSlack) return nullptr;
    if (n + kSlack > std::numeric_limits<size_t>::max()) return nullptr;
    uint8_t* block = new (std::nothrow) uint8_t[n + kSlack];
    if (!block) return nullptr;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kSlack) & ~(kAlignment - 1);
    uint8_t* aligned = reinterpret_cast<uint8_t*>(start);
    std::memcpy(aligned - sizeof(block), &block, sizeof(block));
    return aligned;
}

void align_free(void* start) {
    if (!start) return;
    uint8_t* block;
    std::memcpy(&block, static_cast<uint8_t*>(start) - sizeof(block), sizeof(block));
    delete[] block;
}
