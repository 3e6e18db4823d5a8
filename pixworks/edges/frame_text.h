#pragma once

#include <array>
#include <cstdint>

// Text drawn into 16-bit edge-step frames (samples row-major, grey level g as
// 0x8000 + g).

// 256 glyphs of 16 bytes: byte r of glyph c is row r, bit b of it column b
// (bit 0 the leftmost). Each glyph is an 8 x 8 design with every row stored
// twice (bytes 2k and 2k + 1 are equal).
extern const std::array<uint8_t, 256 * 16> FONT_8_16;

// Draws `text` opaque from column 0 over rows 10 to 25, one 8-pixel cell per
// character: a set bit becomes 0x80FF, a clear one 0x8000. Characters are
// taken as unsigned bytes; cells or rows beyond the frame's `width` x
// `height` samples are left out.
void drawFrameText(uint16_t* samples, int width, int height, const char* text);
