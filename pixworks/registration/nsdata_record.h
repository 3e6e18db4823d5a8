#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NsPointEntry.h"

class psv;

// The per-frame point record "nsdata" that the registration step attaches to
// an item and the reconstruction reads: "W", "H" (Int), "filename3" (String)
// and, for N > 0 points, "btouch", "hash", "mask" (Int, N x 1 x 1), "coord"
// (Float, 2 x N x 1: x then y per point) and, with `withAttr`, "attr" (Float,
// 12 x N x 1). Points are listed as given (the point hash gives them in
// increasing track number); each point's `hash` is its track number.
struct NsDataFrame {
    int32_t width = 0;
    int32_t height = 0;
    std::string fileName;
    bool withAttr = false;
};

// Replaces the item's "nsdata" by the record of `points`. Throws "MustBe pnt "
// before anything changes when the item holds no struct.
void putNsData(psv& item, const NsDataFrame& frame, const std::vector<NsPointEntry>& points);
