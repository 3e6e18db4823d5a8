#include "align_allock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "align_allock_uninit.h"

// Layout: the block of n + 40 bytes from malloc or calloc; the returned start is
// the block's address plus 40 rounded down to a multiple of 32, and the 8 bytes
// before the start hold the block's address. calloc zero-fills without touching
// memory fresh from the system, so a large block costs no page until written.
namespace {

constexpr uint64_t kAlignment = 32;
constexpr uint64_t kSlack = 40;

// The block's size, or 0 when n bytes and the slack cannot be had.
size_t block_bytes(uint64_t n) {
    if (n > std::numeric_limits<uint64_t>::max() - kSlack) return 0;
    if (n + kSlack > std::numeric_limits<size_t>::max()) return 0;
    return static_cast<size_t>(n + kSlack);
}

void* aligned_start(void* allocated) {
    if (!allocated) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(allocated);
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kSlack) & ~(kAlignment - 1);
    uint8_t* aligned = reinterpret_cast<uint8_t*>(start);
    std::memcpy(aligned - sizeof(block), &block, sizeof(block));
    return aligned;
}

}  // namespace

void* align_allock(uint64_t n) {
    const size_t bytes = block_bytes(n);
    return bytes == 0 ? nullptr : aligned_start(std::calloc(1, bytes));
}

void* align_allock_uninit(uint64_t n) {
    const size_t bytes = block_bytes(n);
    return bytes == 0 ? nullptr : aligned_start(std::malloc(bytes));
}

void align_free(void* start) {
    if (!start) return;
    uint8_t* block;
    std::memcpy(&block, static_cast<uint8_t*>(start) - sizeof(block), sizeof(block));
    std::free(block);
}
