#pragma once

class sliceData;

// Stages D and E: orders the points of the slice by their worst reprojection
// error. Per point, over the cameras of each of the four blocks (cameras
// split as in BlockPool): the largest distance (pixels, single precision)
// from its present observation, lens-corrected while correction is on, each
// camera that does not show it multiplying the running value by 1.1; the
// block maxima merged in block order. Unusable points rank 10000 higher.
// GlobRes and hashindices are rewritten in ascending order of that value over
// the camera count (ties by index), the leading int(count inlierShare)
// records first shuffled with a TinyMT32 generator seeded from
// reconMicroseconds (recon_clock.h) - except while correction is on and
// `flag` is set, when no number is drawn; superMedB is refilled with the
// first min(int(count inlierShare), maxPoints) points. With correction on,
// `flag` set and the passes not finished, asks for the inverse lens
// coefficients to be refitted. An empty GlobRes changes nothing.
void rankSlicePoints(sliceData& slice, bool flag);
