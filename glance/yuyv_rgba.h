#pragma once

#include <cstdint>

// Converts a YUYV 4:2:2 frame of width x height pixels into RGBA bytes
// (alpha 0). Rows follow one another without gaps: 2 x width source bytes
// (pairs Y0 U Y1 V) and 4 x width destination bytes a row. With
// u = U - 128, v = V - 128 and arithmetic right shifts:
//   R = Y + (3v >> 1), G = Y - ((3u + 6v) >> 3), B = Y + (129u >> 6),
// each limited to 0 to 255. At an odd width the last pixel of a row has
// only Y and U, and its V counts as 128. Nothing happens for a width or
// height of 0 or less.
void yuyvToRgba(const uint8_t* src, uint8_t* dst, int width, int height);
