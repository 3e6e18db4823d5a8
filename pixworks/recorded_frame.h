#pragma once

#include <string>

class cArray;

// Replayed frames are outside input: before the pixels of a record's "data"
// go into a reader's texture they must have the texture's element type and
// its exact dimensions (the texture is made from the stream header).

// Why `data` does not fit `texture`, as a text naming `step` and both shapes;
// empty when it fits.
std::string frame_mismatch(const char* step, const cArray& data, const cArray& texture);

// Moves the pixels of `data` into `texture` without copying them: the two
// arrays exchange their blocks, so `data` then holds the texture's former
// pixels. A pair that frame_mismatch refuses is a broken invariant.
void move_frame(cArray& data, cArray& texture);
