#pragma once

#include <cstdint>

// Per-row kernels of cdown1 for the factors 2 and 4 on offset-binary 16-bit
// samples: output sample x of a row is the mean of the f x f input samples
// at columns x f .. x f + f - 1 of the f input rows, of their signed values
// (v - 32768), rounded toward zero, back in offset binary. `rows` are f row
// starts of at least f `width` samples each. Each has a portable path and an
// AVX2 path with the same results; the plain name picks the AVX2 one when the
// CPU has it.
void offset_means2_row(const uint16_t* const rows[2], uint16_t* target, int width);
void offset_means2_row_portable(const uint16_t* const rows[2], uint16_t* target, int width);
void offset_means2_row_avx2(const uint16_t* const rows[2], uint16_t* target, int width);

void offset_means4_row(const uint16_t* const rows[4], uint16_t* target, int width);
void offset_means4_row_portable(const uint16_t* const rows[4], uint16_t* target, int width);
void offset_means4_row_avx2(const uint16_t* const rows[4], uint16_t* target, int width);
