#pragma once

#include <vector>

#include "camRecord.h"

class imageStore;

// The edge image of one camera as the depth sweep uploads it: W x H floats,
// row 0 the bottom row (the planes' layout, image_preparation.h), an edge
// pixel 1.0 and any other 0.0, then each row ridge-filtered: e(c) - 0.5
// (e(c - 2) + e(c + 2)), values beyond the row's ends 0.
//
// The camera's picture is fetched (prepared when needed; a failed fetch
// prints "getPixelError" and is tried once more); only the part of its edge
// plane inside W x H is copied, the rest stays 0, and a picture that cannot
// be read leaves the whole image 0. Writes only `out` (resized to W H);
// runs on any thread of a parallel region.
void fillEdgeBuffer(imageStore& images, const camRecord& camera, int W, int H,
                    std::vector<float>& out);

// The ridge filter of one row of `width` values from `in` into `out`
// (distinct rows).
void ridgeFilterRow(const float* in, float* out, int width);
