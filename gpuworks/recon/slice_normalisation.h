#pragma once

class sliceData;

// Stages A and N: the similarity that moves the centroid of the 70 % of the
// usable points of GlobRes nearest to the middle camera's centre (cid[m / 2];
// float distances, ties by index) to the origin and scales their rms distance
// from it to 8, applied to GlobRes (unusable points become (0, 0, 0)), copied
// into the existing entries of superMedB, applied to every camera centre
// (not to the poses) and multiplied into the slice's scale.
//
// Unlike the stage as first written, a slice whose choice holds fewer than
// two points, or whose scale comes out non-finite, stays unchanged (every
// centre would become NaN), with the line "<k> normalizeSlice: too few
// points"; so does a slice without points or cameras (silently).
void normalizeSlice(sliceData& slice);
