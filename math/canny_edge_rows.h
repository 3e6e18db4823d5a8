#pragma once

#include <cstdint>

// out[x] = 255 where cells[x] == edge, else 0, for x < cols, written past the
// caches (streaming stores); a frame's rows end with edge_rows_streamed_fence_avx2.
// Compiled for AVX2: call only where the processor has it.
void edge_row_streamed_avx2(const std::uint8_t* cells, int cols, std::uint8_t edge, float* out);
void edge_rows_streamed_fence_avx2();
