#pragma once

#include <cstdint>

class cArray;

// A fill step's YUYV frame (u_1x16 array, dataY rows of dataX pixels) as RGBA
// texels and back: texel (x, y) at byte 4 (y dataX + x) holds (Y of the pixel,
// V of its pair, U of its pair, 0). The pair of pixel x is e = x with its
// lowest bit cleared and e + 1; U is byte 2e + 1 of the row, V byte 2e + 3.
// On a row of odd width the last pixel has no partner: its V is taken as 128
// and nothing past the row is read.

// `texels` holds dx * dy * 4 bytes of the frame's shape.
void pack_yuyv_texels(const cArray& frame, uint8_t* texels);
// Luma byte 2x of a row = R of its texel; chroma byte 2x + 1 = B (the pair's
// U) for an even x, G (the pair's V) for an odd x. A and the other chroma
// channel are not read.
void unpack_yuyv_texels(const uint8_t* texels, cArray& frame);
