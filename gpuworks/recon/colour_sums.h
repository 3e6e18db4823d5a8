#pragma once

#include <vector>

#include "Matrix.h"
#include "delaunay.h"
#include "vectors.h"

class imageStore;

// The CPU side of the mesh colouring: per-triangle sums of the pixels in
// which a triangle is the visible surface, the pictures as float buffers,
// and the final colours.
struct TriangleColourSums {
    explicit TriangleColourSums(size_t triangles) : sums(triangles), counts(triangles, 0) {}
    // Red, green and blue summed (0 .. 255 a pixel), and the pixel counts.
    std::vector<Point3d> sums;
    std::vector<int> counts;
};

// The alpha that the colouring's target is cleared to: no triangle drawn.
constexpr float kUncoveredAlpha = -1.0f;

// Adds the pixels of one camera's drawing (`pixels` RGBA floats, alpha the
// triangle number, kUncoveredAlpha where nothing was drawn): a pixel whose
// alpha is above -0.5 counts for triangle t = trunc(alpha + 0.4) when t is a
// triangle, so background pixels never count for triangle 0.
void accumulateDrawing(const float* rgba, int pixels, TriangleColourSums& sums);

// One colour per triangle: the mean of its pixels; a triangle without pixels
// takes the summed pixels of the seen triangles that share its vertices
// (sums spread to the vertices from seen triangles only, then gathered),
// (0, 0, 0) when there are none.
std::vector<Point3d> triangleColours(const std::vector<TriangleIndex>& triangles,
                                     size_t vertexCount, const TriangleColourSums& sums);

// The colouring's buffer of a picture: W x H RGBA floats, row 0 at the
// bottom, (red, green, blue, 1) from the prepared planes where they overlap
// the frame and 0 elsewhere. The picture is loaded with loadPicture at the
// frame's centre; false (the buffer all 0) when it cannot be read. Writes
// only `rgba`; runs on any thread of a parallel region.
bool fillPictureBuffer(imageStore& images, int imageIndex, int W, int H, std::vector<float>& rgba);

// Whether a 4 x 4 camera matrix is a pose: rebuilt from its rotation and
// centre (splitPose, makePose) it differs by at most 0.001 in every element.
bool isPose(const Matrix<double>& m);
