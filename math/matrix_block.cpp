/*
 * Slow path of the block allocator: heap allocation, and frees the inline code passes on. take_new
 * writes the pointer slot and class byte that freeing reads back. A thread's first free of a
 * classed block arms its clean-up.
 */
#include "matrix_block.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace matrix_block_detail {

__thread KeptBlocks kept;

namespace {

constexpr std::size_t kSpare = 40;
constexpr std::uintptr_t kAlignment = 32;

unsigned char* allocation_of(void* start) {
    unsigned char* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(start) - sizeof(raw), sizeof(raw));
    return raw;
}

// Gives the thread's kept blocks back when it ends; later frees on the
// thread go straight to the heap.
struct Reaper {
    void arm() { kept.open = true; }
    ~Reaper() {
        // With gone set, a later free cannot arm the clean-up again.
        kept.open = false;
        kept.gone = true;
        for (int c = 0; c < kClasses; ++c) {
            for (int i = 0; i < kept.count[c]; ++i) delete[] allocation_of(kept.starts[c][i]);
            kept.count[c] = 0;
        }
    }
};
thread_local Reaper reaper;

}  // namespace

void* take_new(std::size_t bytes) {
    const int c = class_of(bytes);
    // 100 bytes give class 2, so 128 bytes that can serve any later request of that class.
    const std::size_t size = c < 0 ? bytes : std::size_t{32} << c;
    unsigned char* raw = new (std::nothrow) unsigned char[size + kSpare];
    if (!raw) return nullptr;
    // Rounding down from raw + 40 lands 9 to 40 bytes in, so size bytes still fit.
    const std::uintptr_t aligned =
        (reinterpret_cast<std::uintptr_t>(raw) + kSpare) & ~(kAlignment - 1);
    unsigned char* start = reinterpret_cast<unsigned char*>(aligned);
    std::memcpy(start - sizeof(raw), &raw, sizeof(raw));
    start[kClassOffset] = c < 0 ? kUnclassed : static_cast<unsigned char>(c);
    return start;
}

void give_back(void* start) {
    const unsigned char c = static_cast<unsigned char*>(start)[kClassOffset];
    if (c < kClasses && !kept.open && !kept.gone) {
        // This first use constructs reaper, which registers its destructor; the lists are still
        // empty, so no bound check.
        reaper.arm();
        kept.starts[c][kept.count[c]++] = start;
        return;
    }
    delete[] allocation_of(start);
}

}  // namespace matrix_block_detail

void* matrix_block_alloc(std::size_t bytes) {
    void* block = matrix_block_alloc_uninitialised(bytes);
    // A reused block still holds old contents.
    if (block) std::memset(block, 0, bytes);
    return block;
}
