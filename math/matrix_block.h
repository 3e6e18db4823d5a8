#pragma once

#include <cstddef>

// Element blocks of Matrix: one new[] allocation of bytes + 40, the returned
// start rounded to 32 bytes within it and the allocation's address stored in
// the pointer-sized slot just before the start. Null when the memory cannot
// be had (nothing is thrown). Blocks of up to 512 bytes are sized to a power
// of two and reused: a freed one is kept (a few per size) by the freeing
// thread for its next allocations, and given back when the thread ends. Any
// thread may free any block.
void* matrix_block_alloc(std::size_t bytes);
// As matrix_block_alloc without the zero fill.
inline void* matrix_block_alloc_uninitialised(std::size_t bytes);
// Gives a block back; null is ignored.
inline void matrix_block_free(void* start);

namespace matrix_block_detail {

// Small blocks come in classes of 32 << c bytes. A block's class is kept in
// the byte 9 below its start, which lies in the allocation (the start is at
// least 9 bytes in) and below the pointer slot.
constexpr int kClasses = 5;  // up to 512 bytes
constexpr int kKeptPerClass = 8;
constexpr unsigned char kUnclassed = 0xff;
constexpr std::ptrdiff_t kClassOffset = -9;

// The class of a block of `bytes`, or -1 above the largest class.
inline int class_of(std::size_t bytes) {
    if (bytes <= 32) return 0;
    const int c = 64 - __builtin_clzll(bytes - 1) - 5;
    return c < kClasses ? c : -1;
}

// The block starts kept by one thread. Plain data, so that reading it takes
// no thread-local guard. `open` while the clean-up that gives the kept
// blocks back at the thread's end is armed; `gone` once it has run.
struct KeptBlocks {
    void* starts[kClasses][kKeptPerClass];
    int count[kClasses];
    bool open;
    bool gone;
};
extern __thread KeptBlocks kept;

// A fresh block, and the free of a block the thread does not keep.
void* take_new(std::size_t bytes);
void give_back(void* start);

}  // namespace matrix_block_detail

inline void* matrix_block_alloc_uninitialised(std::size_t bytes) {
    namespace detail = matrix_block_detail;
    const int c = detail::class_of(bytes);
    if (c >= 0 && detail::kept.count[c] > 0) return detail::kept.starts[c][--detail::kept.count[c]];
    return detail::take_new(bytes);
}

inline void matrix_block_free(void* start) {
    namespace detail = matrix_block_detail;
    if (!start) return;
    const unsigned char c = static_cast<unsigned char*>(start)[detail::kClassOffset];
    if (c < detail::kClasses && detail::kept.open &&
        detail::kept.count[c] < detail::kKeptPerClass) {
        detail::kept.starts[c][detail::kept.count[c]++] = start;
        return;
    }
    detail::give_back(start);
}
