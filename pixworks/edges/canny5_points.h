#pragma once

#include <vector>

#include "Canny5EdgeRecord.h"
#include "Matrix.h"

// The corner points of a level `image` (R x C) with its derivatives dx and
// dy (same size, read only): FAST-9 scores at `fastThreshold` (truncated)
// of the image truncated to 16 bits, smoothed twice by a 3 x 3 mean; local
// maxima above 1.1 over their 13-pixel neighbourhood (dc^2 + dr^2 <= 4; 2
// or more from the border), refined by 0.8 x the score-weighted mean offset;
// sorted by (score, x', y') descending and the weakest tenth dropped; each
// kept one at its rounded pixel, when that lies in the centred disc of
// radius max(R / 2, C / 2), 3 or more from the border and is not yet
// taken, gives a point described from its 29-pixel patch. Strongest first.
std::vector<Canny5Point> extractCanny5Points(const Matrix<float>& image, const Matrix<float>& dx,
                                             const Matrix<float>& dy, float fastThreshold);

// Of n candidates the first (9 n) / 10 are examined.
inline int examinedCandidates(int n) { return (9 * n) / 10; }
