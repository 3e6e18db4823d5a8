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
void* matrix_block_alloc_uninitialised(std::size_t bytes);
// Gives a block back; null is ignored.
void matrix_block_free(void* start);
