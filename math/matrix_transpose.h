#pragma once

// Tiled transpose of a row-major rows x cols block into dst (cols x rows):
// src element (i, j) goes to dst position j * rows + i. Works in 8 x 8 tiles,
// row band by row band; full tiles of 4- and 8-byte elements go through SSE
// registers. src and dst must not overlap.
template <typename T>
void transpose_block(const T* src, int rows, int cols, T* dst);
