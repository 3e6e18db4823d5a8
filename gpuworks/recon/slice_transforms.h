#pragma once

#include "Matrix.h"
#include "slice_transform_estimate.h"

class reconData;
class sliceData;

// The transform between two neighbouring slices (conventions of
// camRecord.h): M (4 x 4) carries the source slice's points onto the target
// slice's points of the same tracks, by trimmedAffineFit on
// - the usable pairs of the leading inlier shares of both slices (the
//   source's first ceil(float(n) share) points indexed by track, the target's
//   first ceil(float(m) share) looked up) whose source point p keeps
//   | |p - C| - |C| | < "maxPointTransLen", C the centre of the source's
//   middle camera (entry cameras / 2);
// - with "cross_add" truncated to c > 0, the apex pairs (factor c) of the
//   first pairs / 3 triples of those;
// - with "mergeCameras" m > 0, about m of the camera pairs of the same image
//   (source cameras in order, target cameras in order within), every
//   (pairs / m)-th from the first.
// Fewer than 4 pairs in all give the identity (trimmedAffineFit).
// pairCount := the number of point pairs (apexes and cameras left out).
// Returns the angle defect baselineBend(source, M) in single precision.
//
// Reads "maxPointTransLen", "mergeCameras" and "cross_add" of the block
// "iterate": a missing one throws "[%s] not found", a negative
// "mergeCameras" is refused naming it; M and pairCount are then unchanged.
// A source of fewer than two cameras is refused naming its first image;
// every track id must lie within bigPointTable and hashindices must be at
// least as long as GlobRes (always-on checks). Reads the state only.
float estimateSlicePairTransform(const reconData& state, const sliceData& source,
                                 const sliceData& target, Matrix<double>& M, int& pairCount);

// The pairs of that fit, source beside target, with the number of point
// pairs; the keys read and refused as above.
SlicePairs neighbourPairs(const reconData& state, const sliceData& source, const sliceData& target);

// The "mergeCameras" key of the block "iterate", refused when negative:
// "[mergeCameras] is <value>, it must be at least 0".
int mergeCamerasKey();
