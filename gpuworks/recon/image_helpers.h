#pragma once

#include <cstdint>

#include "Matrix.h"
#include "camRecord.h"
#include "vectors.h"

// Image helpers of the picture module that no pass calls; each stands alone
// and touches no cache. Maps are row-major with the given row stride.

// Halves a float image in place: rows / 2 x cols / 2, each element the mean
// of its 2 x 2 block, (p1 + p2 + p3 + p4) 0.25.
void halvePlaneFloat(Matrix<float>& image);

// Bresenham from (x0, y0) to (x1, y1), one pixel per column (the ends
// swapped so that x0 <= x1), y stepping towards y1 when the error term
// turns negative; pixels outside width x height are skipped.
void drawLineStepX(int x0, int y0, int x1, int y1, uint32_t* map, int width, int height,
                   uint32_t value);
// Bresenham along the major axis (y when |dx| < |dy|), one pixel per step;
// nothing unless both ends lie in 0 <= x < width - 1, 0 <= y < height - 1.
void drawLineClipped(int x0, int y0, int x1, int y1, uint32_t* map, int width, int height,
                     uint32_t value);

// On the map of (width / scale) x (height / scale) (row stride width /
// scale) the n = trunc(max(|dx|, |dy|)) samples i = 0 .. n - 1 of the
// segment between the ends divided by the scale, truncated: the number of
// samples with 0 < x < width / scale - 2 and 0 < y < height / scale - 2 at
// which the map is below `value` at (x, y), (x + 1, y) and (x, y + 1). 0
// for a scale below 1.
int countAlongSegment(float x0, float y0, float x1, float y1, const float* map, int width,
                      int height, int scale, float value);

// FAST-9 corners of the image (truncated to 16 bits, saturated) at
// `threshold`; the square root of each corner's score is written into the
// strength map at its position. The map takes the image's shape when it
// differs; it is not cleared. Prints the count (" ret") in debug mode.
void fastStrengthMap(const Matrix<float>& image, Matrix<float>& strength, int threshold);

// The viewing rays ((x - cx) sx, (y - cy) sy, -1), normalised, of three image
// points of the camera: cosines[0] = ray 2 . ray 3, [1] = ray 1 . ray 3,
// [2] = ray 1 . ray 2; `positive` whether ray 3 . (ray 1 x ray 2) >= 0.
void rayCosines(const camRecord& camera, Point2f p1, Point2f p2, Point2f p3, double cosines[3],
                bool& positive);

// Walks the samples of countAlongSegment (no scale) over the maps X, Y, Z of
// width x height; at each sample with 0 < x < width - 2 and 0 < y < height
// - 2 the squared distance from (X, Y, Z) there to the target. The best
// sample (strictly smaller, from 1e16) as an image point, the start point
// when none qualifies; `distance` its square root.
Point2f nearestPointAlongLine(float x0, float y0, float x1, float y1, const float* X,
                              const float* Y, const float* Z, int width, int height, float px,
                              float py, float pz, float& distance);
