#pragma once

#include <cstdint>

// FAST-9 segment-test corners on images of signed 16-bit samples.
//
// An image is `height` rows of `stride` samples (stride >= width); pixel
// (x, y) is sample y * stride + x. A map is a float buffer of the same
// geometry. The circle is the radius-3 Bresenham circle of 16 positions,
// starting straight below the centre (dy = +3) and turning through +x;
// `fastCircleOffsets` gives its sample offsets for one stride.
//
// A pixel with centre c passes at threshold t when 9 or more cyclically
// consecutive circle samples are all above c + t, or all below c - t (bounds
// in 32-bit arithmetic, not folded into the 16-bit range). A negative
// threshold counts as 0 everywhere. Scans test rows 3 .. height - 4, each
// from x = 3 to width - 4, so every sample read lies inside the image.
// No function keeps state; calls on different buffers may run concurrently.

struct FastCorner {
    int32_t x;
    int32_t y;
};

// Entry k of `offsets` (16 entries) = offset of circle position k.
void fastCircleOffsets(int32_t* offsets, int32_t stride);

// The segment test of the pixel at `centre`; reads the 16 circle samples.
bool fastIsCorner(const int16_t* centre, const int32_t* offsets, int32_t threshold);

// Largest t in [threshold, 254] at which the pixel passes, or `threshold`
// when it passes at none of them; 255 for a threshold of 255 or more.
int32_t fastCornerScore(const int16_t* centre, const int32_t* offsets, int32_t threshold);

// Corners in row order, each row left to right, in a malloc'd list (room
// for 512 first, doubled when full) that the caller frees; the number is
// stored through `count`. When memory runs out: null, count 0.
FastCorner* fastDetect(const int16_t* image, int32_t width, int32_t height, int32_t stride,
                       int32_t threshold, int32_t* count);

// One `fastCornerScore` per listed corner, in a malloc'd array the caller
// frees; null when memory runs out. Corners must lie 3 or more pixels
// inside the image.
int32_t* fastScoreList(const int16_t* image, int32_t stride, const FastCorner* corners,
                       int32_t count, int32_t threshold);

// Adds each corner's score to its map element; nothing else is touched.
void fastScoreMap(const int16_t* image, float* map, int32_t width, int32_t height,
                  int32_t stride, int32_t threshold);

// fastScoreMap on a map cleared first (all height x stride elements), the
// same bits, in one pass: each row is cleared as the scan reaches it.
void fastScoreMapCleared(const int16_t* image, float* map, int32_t width, int32_t height,
                         int32_t stride, int32_t threshold);

// Adds 1 to each corner's map element; nothing else is touched.
void fastCountMap(const int16_t* image, float* map, int32_t width, int32_t height,
                  int32_t stride, int32_t threshold);
