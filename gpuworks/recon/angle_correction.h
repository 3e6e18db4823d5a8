#pragma once

class sliceData;

// Stages C and B (conventions of camRecord.h). First half: GlobRes is
// refilled with one point per entry of hashindices from the rays of its
// observations (lens-corrected while correction is on). A point that some
// camera misses is the intersectRays point of the cameras that show it, cast
// from the cameras' record centres; a point that every camera shows is the
// mean of the intersections of the odd and of the even cameras (cast from
// the pose centres), mirrored through the middle camera's centre M when the
// odd one lies behind it ((M - P1) . M < 0), or (0, 0, 0) when either is not
// usable. superMedB takes the new points in its existing entries.
//
// Second half, while "angleCorr" (1 when missing) is non-zero and the passes
// have not finished: the fully seen points of the leading inlier share,
// intersected from the first and from the second half of the cameras, both
// before M; with six pairs or more, their trimmedAffineFit measures how the
// angle between the two middle cameras' baseline and the direction from the
// mirrored pair's midpoint bends, and the field of view moves by
// float(m 0.005 angleCorr (a0 - a1)), limited to +-0.01. The points run in the
// four blocks of pointRef->blocks. Always hands the slice's fov to
// cloudResults. A slice without cameras keeps its points.
void correctAngle(sliceData& slice);
