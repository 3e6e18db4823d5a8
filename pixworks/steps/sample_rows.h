#pragma once

#include <cstdint>

// Per-row kernels of the sample conversions cf2u and cu2f, on rows of
// `width` samples. Each has a portable path and an AVX2 path (the float one
// also an AVX-512 path) that give the same bits; the plain name picks the
// widest one the CPU has. The "_streamed" forms write the same values with
// stores that bypass the cache (AVX2 and up; the portable path stores
// plainly), for an output that the next stage reads on another core.

// In single precision: the sample, at most 32767 (NaN counts as 32767), at
// least -32767, plus 32768 and truncated: offset-binary 1..65535.
void float_row_to_offset16(const float* source, uint16_t* target, int width);
void float_row_to_offset16_portable(const float* source, uint16_t* target, int width);
void float_row_to_offset16_avx2(const float* source, uint16_t* target, int width);
void float_row_to_offset16_avx512(const float* source, uint16_t* target, int width);
void float_row_to_offset16_streamed(const float* source, uint16_t* target, int width);
void float_row_to_offset16_avx2_streamed(const float* source, uint16_t* target, int width);
void float_row_to_offset16_avx512_streamed(const float* source, uint16_t* target, int width);

// Offset-binary v to the float v - 32768, exactly.
void offset16_row_to_float(const uint16_t* source, float* target, int width);
void offset16_row_to_float_portable(const uint16_t* source, float* target, int width);
void offset16_row_to_float_avx2(const uint16_t* source, float* target, int width);
void offset16_row_to_float_streamed(const uint16_t* source, float* target, int width);
void offset16_row_to_float_avx2_streamed(const uint16_t* source, float* target, int width);
