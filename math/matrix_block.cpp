#include "matrix_block.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kSpare = 40;
constexpr std::uintptr_t kAlignment = 32;

void* place_block(std::size_t bytes) {
    unsigned char* raw = new (std::nothrow) unsigned char[bytes + kSpare];
    if (!raw) return nullptr;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + kSpare) & ~(kAlignment - 1);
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

void* matrix_block_alloc_uninitialised(std::size_t bytes) {
    return place_block(bytes);
}

void matrix_block_free(void* start) {
    if (!start) return;
    unsigned char* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(start) - sizeof(raw), sizeof(raw));
    delete[] raw;
}
