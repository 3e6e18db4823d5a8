#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

class reconData;
class sliceData;

// The transform of a slice onto the common frame of the run (conventions of
// camRecord.h): pairs of the slice's points with the common points of the
// same tracks, fitted by trimmedAffineFit. Reads params "recon.iterate"
// "maxPointTransLen", "mergeCameras" and "cross_add" (a missing one throws
// "[%s] not found" before anything changes; a negative "mergeCameras" is
// refused naming it) and the state's common tables; changes nothing else.
// Any thread that may read the state.

// The pairs of the fit, source (slice) beside target (common frame):
// - for j while float(j) < float(GlobRes size) * inlier share, point j of
//   the slice and the common point of its track hashindices[j], when that
//   point is placed (bigPointTableIsNCort not 0), nearer to the origin than
//   1000, and | |point - c| - |c| | < maxPointTransLen, c the centre of the
//   middle camera (entry cameras / 2);
// - with k = pairs / 3 and n = cross_add truncated toward zero above 0, the
//   apex (triangleApex of pairs 3i + 2, 3i + 1, 3i, factor n) of each
//   triple of those, i < k, on both sides;
// - with mergeCameras m above 0, of the cameras whose bigCamTable entry is
//   nearer than 1000 (q of them), every s-th from the first, s = q / m (1
//   when that is 0): the camera centre beside that entry.
// `pointPairs` receives the number of pairs of the first kind. A slice
// without cameras has no pairs.
struct SlicePairs {
    std::vector<Point3d> source;
    std::vector<Point3d> target;
    size_t pointPairs = 0;
};
SlicePairs sliceTransformPairs(const reconData& state, const sliceData& slice);

// T (resized to 4 x 4) := the identity, then, with 4 or more point pairs,
// the trimmed affine fit of the pairs. Returns the angle defect: how much T
// bends the angle between the baseline of the two middle cameras (entries
// cameras / 2 and the one before) and the direction from the middle camera
// to the midpoint of their reflections, acos(float(cos before)) -
// acos(float(cos after)) in single precision; 0 with fewer than 4 point
// pairs or fewer than two cameras.
float estimateSliceTransform(const reconData& state, const sliceData& slice, Matrix<double>& T);
