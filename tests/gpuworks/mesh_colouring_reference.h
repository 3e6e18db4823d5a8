#pragma once

// The mesh colouring written plainly on the CPU, for the GPU phase's tests:
// a z-buffer of the same matrices (window depth interpolated across the
// screen, LEQUAL, pixel centres, counter-clockwise front faces, later
// triangles over earlier ones at equal depth) and the colour of each pixel
// sampled as the colour program does (lens-mapped projection, linear
// rectangle sampling of the picture buffer).

#include <vector>

#include "Matrix.h"
#include "colour_sums.h"
#include "delaunay.h"
#include "pointCloudResult.h"
#include "vectors.h"

namespace recon_test {

// Adds one camera's pixels: `O2Text` and `model1` as the phase builds them
// (the projection matrix and K4 times the camera matrix), `picture` its
// W x H RGBA buffer.
void cpuColouringCamera(int W, int H, const std::vector<Point3d>& vertices,
                        const std::vector<TriangleIndex>& triangles, const Matrix<float>& O2Text,
                        const Matrix<float>& model1, const std::vector<float>& picture,
                        const pointCloudResult& lens, TriangleColourSums& sums);

}  // namespace recon_test
