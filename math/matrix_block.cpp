#include "matrix_block.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kSpare = 40;
constexpr std::uintptr_t kAlignment = 32;

// Small blocks come in classes of 32 << c bytes and go back to a list of
// their class kept by the thread that frees them, so that small results
// cost no heap call once a thread has warmed up. The class of a block is in
// the allocation's first byte, which the pointer slot before the start
// (at least 9 bytes above the allocation) never covers.
constexpr int kClasses = 5;  // up to 512 bytes
constexpr int kKeptPerClass = 8;
constexpr unsigned char kUnclassed = 0xff;

// The class of a block of `bytes`, or -1 above the largest class.
int class_of(std::size_t bytes) {
    if (bytes <= 32) return 0;
    const int c = 64 - __builtin_clzll(bytes - 1) - 5;
    return c < kClasses ? c : -1;
}

// The allocations kept by one thread. Plain data, so that the hot path reads
// it without a thread-local guard; `Reaper` frees them when the thread ends.
struct BlockLists {
    unsigned char* kept[kClasses][kKeptPerClass];
    int count[kClasses];
    bool reaperArmed;
    bool gone;  // the thread's lists were freed: blocks go straight back
};
thread_local BlockLists lists;

struct Reaper {
    void arm() { lists.reaperArmed = true; }
    ~Reaper() {
        for (int c = 0; c < kClasses; ++c) {
            for (int i = 0; i < lists.count[c]; ++i) delete[] lists.kept[c][i];
            lists.count[c] = 0;
        }
        lists.gone = true;
    }
};
thread_local Reaper reaper;

unsigned char* take_allocation(std::size_t bytes) {
    const int c = class_of(bytes);
    if (c < 0) {
        unsigned char* raw = new (std::nothrow) unsigned char[bytes + kSpare];
        if (raw) raw[0] = kUnclassed;
        return raw;
    }
    if (lists.count[c] > 0) return lists.kept[c][--lists.count[c]];
    unsigned char* raw = new (std::nothrow) unsigned char[(std::size_t{32} << c) + kSpare];
    if (raw) raw[0] = static_cast<unsigned char>(c);
    return raw;
}

void give_allocation(unsigned char* raw) {
    const int c = raw[0];
    if (c != kUnclassed && !lists.gone && lists.count[c] < kKeptPerClass) {
        if (!lists.reaperArmed) reaper.arm();
        lists.kept[c][lists.count[c]++] = raw;
        return;
    }
    delete[] raw;
}

void* place_block(std::size_t bytes) {
    unsigned char* raw = take_allocation(bytes);
    if (!raw) return nullptr;
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(raw) + kSpare) & ~(kAlignment - 1);
    unsigned char* block = reinterpret_cast<unsigned char*>(start);
    std::memcpy(block - sizeof(raw), &raw, sizeof(raw));
    return block;
}

}  // namespace

void* matrix_block_alloc(std::size_t bytes) {
    void* block = place_block(bytes);
    if (block) std::memset(block, 0, bytes);
    return block;
}

void* matrix_block_alloc_uninitialised(std::size_t bytes) { return place_block(bytes); }

void matrix_block_free(void* start) {
    if (!start) return;
    unsigned char* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(start) - sizeof(raw), sizeof(raw));
    give_allocation(raw);
}
