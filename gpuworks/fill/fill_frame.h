#pragma once

#include "FrameShape.h"

class psv;

// The 16-bit frame check of the fill steps at set-up: the frame shape of the
// header (FrameShape::fromHeader; "[dataX] not found", a wrong type or a size
// beyond the limit are refused) with "dataX" and "dataY" at least 1, each
// refused naming the key and `step` otherwise. A header whose "dataFormat"
// is missing, no String or names no known format is marked 1004 (16-bit
// frames are assumed); known formats other than u_1x16 never get here (the
// step frame refuses them). The shape returned is always u_1x16.
FrameShape read_fill_frame(psv& header, const char* step);
