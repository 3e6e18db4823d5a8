#pragma once

class sliceData;

// Stage F: gives every camera the slice's aspect, principal point and field
// of view (setCameraFov with the fov as float), then measures the slice's
// error, the mean over the cameras of each camera's mean distance (pixels,
// single precision) between the usable points of superMedB projected with
// the slice's field of view and their present observations (lens-corrected
// while correction is on). The cameras run in the four blocks of
// pointRef->blocks, one partial sum per block, merged as (p0 + p2) + (p1 +
// p3) with each term divided by the camera count (no camera: NaN). Prints
// the "Iter resut:" line, then hands the slice's fov to cloudResults and
// derives its scales (updateIntrinsics).
void measureSliceError(sliceData& slice);
