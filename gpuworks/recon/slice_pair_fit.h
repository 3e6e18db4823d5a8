#pragma once

#include <vector>

#include "Matrix.h"
#include "vectors.h"

class sliceData;

// Pieces shared by the fits of one slice's points onto another's
// (slice_transforms.h) and of the angle step (angle_correction.h);
// conventions of camRecord.h. Pure; any thread.

// For k < triples: appends triangleApex(p[3k + 2], p[3k + 1], p[3k], factor)
// of the source points to source and of the target points to target, so
// every apex lies above three consecutive pairs. triples * 3 must not exceed
// the pairs.
void appendApexPairs(std::vector<Point3d>& source, std::vector<Point3d>& target, size_t triples,
                     double factor);

// Appends from[i] to source and to[i] to target for i = 0, s, 2 s, ... below
// from.size(), s = from.size() / wanted (1 when that is 0): about `wanted`
// pairs. from and to are parallel; wanted is above 0.
void appendSampledPairs(std::vector<Point3d>& source, std::vector<Point3d>& target,
                        const std::vector<Point3d>& from, const std::vector<Point3d>& to,
                        int wanted);

// How much T bends the slice's camera geometry: with c0, c1 the centres of
// the middle camera (entry cameras / 2) and the one before, L = [c0, c1, -c0,
// -c1, (-c0 - c1) / 2], the angle at L0 between L1 - L0 and L0 - L4 (unit
// vectors, a zero one staying zero), before T minus after T, each arc cosine
// in double of the cosine rounded to single precision. The slice needs two
// cameras.
double baselineBend(const sliceData& slice, const Matrix<double>& T);
