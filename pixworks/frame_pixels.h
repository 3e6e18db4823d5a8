#pragma once

#include <cstdint>
#include <string>

#include "data_format.h"

class cArray;

// Throws a text naming `what` unless the elements of `pixels` are of the type
// of format `mode` (a format without CPU layout fails as well).
void check_elements(const cArray& pixels, eMode mode, const std::string& what);

// The pixel array that `handle` names, checked against a stream of frames of
// width x height pixels in format `mode` before anything reads or exchanges it:
// the handle holds a CPU array, its elements are of the format's type, and it
// holds at least `height` rows of width * channels elements (an RGB byte image
// is three times as wide as the frame, so wider rows pass). Throws a text that
// names the handle and the rule broken; a bad handle number throws the pool's
// text.
cArray& checked_pixels(uint32_t handle, eMode mode, int width, int height);
