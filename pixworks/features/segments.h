#pragma once

#include <vector>

#include "Matrix.h"

// A point of a thin line structure: whole pixel coordinates and the score
// (opposite-sign minus own-sign count of its disc, 4 to 21).
struct SegmentPoint {
    float x;
    float y;
    float score;
};

// Segment points of a band-pass image: pixels at least 3 from every border
// with |value| > 0.3 whose disc of radius 3 (29 pixels, centre included)
// holds at most 12 and at least 4 significant pixels of their own sign and at
// least 16 of the other. Row by row; none for 6 or fewer columns or rows.
std::vector<SegmentPoint> findSegmentPoints(const Matrix<float>& bandPass);

// Feature map of thin line structures. The band-pass is source box-smoothed
// twice (lowPass size 3) minus source; each segment point is marked with
// 4 × score and the marks are box-smoothed twice. destination is resized to
// source's shape (an empty source gives an empty map; destination may be
// source, which then gives all zeros). Prints the point count
// (" segments.size()") on every call.
void extractSegments(const Matrix<float>& source, Matrix<float>& destination);

// Marks the centroids of high-contrast regions instead: pixels whose value
// differs by more than 10 from the middle of their 7 x 7 range, grouped
// 8-connected by sign, regions of 11 to 399 pixels marked with 40 at their
// centroid, then box-smoothed twice. destination is resized to source's shape
// and must not be source. Prints the region count (" segments.size()").
void extractSegmentCentroids(const Matrix<float>& source, Matrix<float>& destination);
