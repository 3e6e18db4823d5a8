/*
 * Runs the whole depth pass for the current slice. It sizes the sweep from the budget,
 * triangulates the sparse points in the middle camera's view, adds the edge images of the selected
 * cameras one after another on the GPU, and reads the sums back to pick, smooth and back-project a
 * depth per pixel. The order matters: the keys are read before any parallel region starts, and the
 * sums are read only after the last camera has been added.
 */
#include "depth_projection.h"

#include <array>
#include <cmath>
#include <vector>

#include "ConsoleLine.h"
#include "Stopwatch.h"
#include "coarse_surface.h"
#include "depth_candidates.h"
#include "depth_maps.h"
#include "depth_smoothing.h"
#include "depth_sweep.h"
#include "edge_buffers.h"
#include "image_store.h"
#include "lens_model.h"
#include "matrix_algebra.h"
#include "pose_matrices.h"
#include "projection_matrix.h"
#include "reconData.h"
#include "recon_clock.h"
#include "recon_trace.h"
#include "slice_projection.h"

namespace {

constexpr double kFarBeyondCentre = 148.0;

double lengthOf(const Point3d& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

}  // namespace

void projectDepthGPU(ProjectionGpu& gpu, reconData* state, pointCloudResult& model,
                     imageStore& images) {
    if (state == nullptr || !state->current || state->current->cid.empty()) return;
    sliceData& slice = *state->current;
    ensureProjectionPrograms(gpu);
    correctPoint(distortPoint(Point2f{0.0f, 0.0f}));

    const int W = slice.cid[0].width, H = slice.cid[0].height;
    if (W <= 0 || H <= 0) return;
    images.trimImageCache();
    const int budget = gpuBudgetMB();
    // Only the texture count and T are used from this first layout; the depthFact of 0 leaves its
    // step at 0. The layout made after the keys are read has the same T, which addCamera checks.
    const DepthCandidates layout = depthCandidates(budget, W, H, 0.0f);
    traceValue(layout.numTextures, " NUM_TEXTURES");
    DepthSweep sweep(gpu, W, H, layout.T);

    // The coarse surface in the middle camera's view.
    const std::vector<Point3d> coarse = takeCoarsePoints(slice, state->inlierShare);
    const camRecord& middle = slice.cid[slice.cid.size() / 2];
    // The far distance follows the middle camera: a centre at (3, 4, 0) lies 5 from the origin and
    // gives 153.
    const float far = static_cast<float>(lengthOf(middle.centre) + kFarBeyondCentre);
    const Matrix<double> P = projectionMatrix(model, far);
    // The intrinsics obtained for the slice's first camera serve the middle view and each camera
    // of the sweep.
    const Matrix<double> K = sliceIntrinsics(slice, slice.cid[0]);
    const std::vector<int> selected = selectCameras(slice.cid);
    gpu.activeProgram = gpu.depthProgram.get();
    const Matrix<double> M = multiply(rotationToPose(K), middle.pose);
    const std::vector<Point3f> triangles =
        coarseTriangles(coarse, M, middle.centre, reconMicroseconds());
    const Matrix<float> O2Text = asFloatMatrix(multiply(P, middle.pose));

    // The keys, before any region.
    const DepthKeys keys = readDepthKeys();
    const DepthCandidates candidates = depthCandidates(budget, W, H, keys.depthFact);
    traceValue(static_cast<double>(candidates.delta), " DZZ");
    images.setPreparation(readImagePreparation());
    std::array<std::vector<float>, 4> edges;

    {
        Stopwatch timer("bp");
        const int count = static_cast<int>(selected.size());
        for (int k = 0; k < count; ++k) {
            images.trimImageCache();
            if (k % 4 == 0) {
                ConsoleLine() << "I";
                // Camera k + t has to end up in edges[t], because the upload below takes edges[k %
                // 4]; this relies on the four blocks getting one index each, in order. With 6
                // selected cameras the second batch starts at k = 4 and fills buffers 0 and 1
                // only.
                state->blocks.run(4, [&](int block, int begin, int end) {
                    for (int t = begin; t < end; ++t) {
                        if (k + t < count)
                            fillEdgeBuffer(images, slice.cid[selected[k + t]], W, H, edges[block]);
                    }
                });
            }
            const camRecord& camera = slice.cid[selected[k]];
            sweep.addCamera(edges[k % 4], cameraModelMatrix(K, camera.pose), candidates, triangles,
                            O2Text, middle.centre, model);
        }
    }

    DepthMaps maps(W, H);
    std::vector<SmoothedPixel> pixels;
    {
        Stopwatch timer("post");
        sweep.readSums(candidates, maps);
        // The threshold grows with the root of the number of cameras in the slice, not of those
        // selected: 16 cameras and a noiseThresh of 1 ask for a score of 4.
        const float sMin =
            static_cast<float>(std::sqrt(static_cast<double>(slice.cid.size())) * keys.noiseThresh);
        depthFromCandidates(candidates, sMin, maps);
        pixels = smoothDepths(maps, keys, candidates.delta);
        backProject(pixels, middle, &images, slice.bpData, slice.bpDataColor);
    }
}
