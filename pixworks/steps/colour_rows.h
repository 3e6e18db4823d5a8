#pragma once

#include <cstdint>

// Per-row kernels of the colour conversions, on plain rows of `width` pixels.
// YUYV16 rows are 2 * width bytes: byte 2x is the luma Y of pixel x, byte
// 2x + 1 its chroma, U for an even x and V for an odd x, shared by the pair
// (x with its lowest bit cleared, that pixel + 1). On a row of odd width the
// last pixel has no partner and so no V: it is taken as 128 (no colour).
// RGB rows are 3 * width bytes R, G, B. Offset-binary samples stand for
// v - 32768.

// BT.601 video range to RGB, in double precision: L = (Y - 16) 1.164,
// R = (V - 128) 1.596 + L, G = (128 - U) 0.391 + L + (128 - V) 0.813,
// B = (U - 128) 2.018 + L; each rounded to float, limited to 0..255 and
// truncated.
void yuyv_row_to_rgb(const uint8_t* yuyv, uint8_t* rgb, int width);

// RGB to BT.601 video range in integers scaled by 4096: Y from every pixel,
// U from each even pixel alone and V from each odd pixel alone.
void rgb_row_to_yuyv(const uint8_t* rgb, uint8_t* yuyv, int width);

// The two paths behind each of the two above; they give the same bytes, and
// the plain names take the AVX2 one on a CPU that has it.
void yuyv_row_to_rgb_portable(const uint8_t* yuyv, uint8_t* rgb, int width);
void yuyv_row_to_rgb_avx2(const uint8_t* yuyv, uint8_t* rgb, int width);
void rgb_row_to_yuyv_portable(const uint8_t* rgb, uint8_t* yuyv, int width);
void rgb_row_to_yuyv_avx2(const uint8_t* rgb, uint8_t* yuyv, int width);

// One channel of YUYV16 as offset-binary samples 32768 + byte: channel 0 the
// pixel's Y, 1 its pair's V, any other value its pair's U.
void yuyv_row_channel(const uint8_t* yuyv, uint16_t* samples, int width, int channel);

// The length of the colour vector (R, G, B) / 255 in single precision, as the
// offset-binary sample trunc(m 255 + 32768): black 32768, white 33209.
void rgb_row_magnitude(const uint8_t* rgb, uint16_t* samples, int width);

// 16-bit samples to grey RGB through a window: with s = 1 / window in float
// (1 when window is 0), g = trunc(((v - 32768 - level) s + 0.5) 255),
// limited to 0..255, written as R = G = B.
void grey_row_to_rgb(const uint16_t* samples, uint8_t* rgb, int width, int window, int level);
