#pragma once

class sliceData;

// Radial lens coefficients from the slice (conventions of camRecord.h and
// lens_model.h): for every camera and each of the leading int(|GlobRes|
// inlierShare) usable points that the camera saw (raw observations, not
// corrected), the observed radius r and the projected radius r_p about the
// slice's centre, in units of the correction scale (single precision),
// enter the scatter of (r - r_p, r^3, r^5); its null vector x gives K[0] =
// x1 / x0, K[1] = x2 / x0 (x0 taken as 1 below 1e-10) and K[2] = 0, so that
// r_p = r (1 + K0 r^2 + K1 r^4). A text thrown by the solve is printed as
// "<text> mess" and gives K = 0. Reads pointRef and cloudResults; writes
// only K. Calling thread.
void estimateRadialDistortion(const sliceData& slice, double K[3]);
