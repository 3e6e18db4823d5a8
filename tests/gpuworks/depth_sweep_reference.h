#pragma once

// The depth sweep written plainly on the CPU, for the GPU pass's tests: its
// own rasteriser (pixel centres, perspective-correct interpolation, later
// triangles over earlier ones), the candidates along each pixel's ray, the
// lens mapping and the linear rectangle sampling of the edge images with
// clamped borders, as the float textures of the driver filter them.

#include <vector>

#include "Matrix.h"
#include "depth_candidates.h"
#include "pointCloudResult.h"
#include "vectors.h"

namespace recon_test {

struct SweepCameraInput {
    // K4 x pose (float) and the W x H edge image, row 0 at the bottom.
    Matrix<float> model;
    const std::vector<float>* edges = nullptr;
};

struct SweepReference {
    int W = 0;
    int H = 0;
    // Per pixel: covered by a triangle, and at least a pixel inside it.
    std::vector<char> covered;
    std::vector<char> interior;
    // Per pixel, N values: the candidates' sums, the last the surface distance.
    std::vector<double> sums;

    double sum(int pixel, int j, int N) const { return sums[static_cast<size_t>(pixel) * N + j]; }
};

SweepReference cpuSweep(int W, int H, const std::vector<Point3f>& triangles,
                        const Matrix<float>& O2Text, const Point3d& drawingCentre,
                        const std::vector<SweepCameraInput>& cameras,
                        const DepthCandidates& candidates, const pointCloudResult& lens);

// The linear filter of channel `channel` of a rectangle texture of
// `channels` floats a texel at (x, y): texel centres at i + 0.5, coordinates
// clamped to the edge texels.
double sampleLinear(const std::vector<float>& image, int W, int H, double x, double y,
                    int channels = 1, int channel = 0);

}  // namespace recon_test
