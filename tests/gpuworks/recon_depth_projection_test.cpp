// The GPU depth projection on llvmpipe: the sweep's sums beside a CPU sweep
// over the same coarse triangles, the dense points of a synthetic scene
// beside its true surface, and the pass's edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "coarse_surface.h"
#include "depth_projection.h"
#include "depth_sweep.h"
#include "depth_sweep_reference.h"
#include "edge_buffers.h"
#include "gpuProgram.h"
#include "image_samplers.h"
#include "image_store.h"
#include "matrix_algebra.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "projection_matrix.h"
#include "recon_clock.h"
#include "recon_gpu_test_support.h"
#include "recon_image_test_support.h"
#include "recon_scene_pictures.h"
#include "slice_projection.h"

namespace {

using recon_test::capturedStdout;
using recon_test::countOf;
using recon_test::thrownText;

// Each test projects the coarse points of one synthetic slice of five cameras and checks the dense
// points that replace them. SetUp installs the parameters, fills the image store and puts the
// slice in the state; a test may then change any of these before it calls project(). The GPU
// objects in gpu stay alive between the calls of one test, so a second projection meets the arrays
// of the first.
class DepthProjectionTest : public recon_test::ReconGpuTest {
protected:
    void SetUp() override {
        W = 160;
        H = 120;
        ReconGpuTest::SetUp();
        set = &recon_test::scenePictures(W, H);
        describePictures(state->model(), set->pictures);
        params = scene::reconParamsBlock();
        // With this budget the 160 x 120 frame gets 56 candidates, four to an RGBA texture, so 14
        // textures. The tests repeat the 9 and the depthFact of 1 in their own depthCandidates
        // calls, so the values must change together.
        params.declare("gpuMemorySizeMB", 9, true);
        psv& projection = params["recon"]["projection"];
        // A candidate step of about half a pixel of disparity between the
        // outer cameras; a best score of 0.9 per camera; isolated pixels out.
        projection["depthFact"].rFloat() = 1.0f;
        projection["noiseThresh"].rFloat() = 0.9f;
        projection["deprFact"].rFloat() = 1.4f;
        projection["deprWidth"].rInt() = 2;
        install();
        makeImageStore(set->pictures.files, W, H);
        reconData& recon = state->state();
        recon.current.reset(new sliceData(scene::pictureSlice(set->pictures)));
        recon.current->bpData = scene::surfaceSamples(set->world, set->pictures, 2, 16);
        // The projection overwrites bpData with its dense points, so the coarse ones are kept here
        // for tests that project a second time.
        coarse = recon.current->bpData;
    }
    // gpu is a member, so without these resets its textures and programs would be destroyed only
    // with the fixture, after the base TearDown has run.
    void TearDown() override {
        releaseImageStore();
        gpu.imageTextures.reset();
        gpu.targetTextures.reset();
        gpu.depthProgram.reset();
        gpu.colourProgram.reset();
        ReconGpuTest::TearDown();
    }
    // A test that edits params calls this again before it projects.
    void install() { setReconParams(params); }
    sliceData& slice() { return *state->state().current; }
    // Runs the whole projection on the current slice and returns what it printed; the dense points
    // are then in slice().bpData.
    std::string project() {
        return capturedStdout([&] { projectDepthGPU(gpu, pointRef, state->model(), *imageRef); });
    }

    // Points at the set scenePictures returns by reference; the fixture doesn't own it.
    const recon_test::ScenePictureSet* set = nullptr;
    psv params;
    std::vector<Point3d> coarse;
    ProjectionGpu gpu;
};

// Drives DepthSweep by hand instead of through projectDepthGPU, so that the raw sums can be read
// and set beside cpuSweep on identical triangles, matrices and edge buffers.
TEST_F(DepthProjectionTest, SweepSumsMatchACpuSweepOverTheSameTriangles) {
    sliceData& s = slice();
    const camRecord& middle = s.cid[2];
    const Matrix<double> K = sliceIntrinsics(s, s.cid[0]);
    const std::vector<Point3f> drawn =
        coarseTriangles(coarse, multiply(rotationToPose(K), middle.pose), middle.centre, 7);
    // Three vertices make a triangle, so this asks for more than 40 of them.
    ASSERT_GT(drawn.size(), 3u * 40u);
    const float far = static_cast<float>(std::sqrt(middle.centre.x * middle.centre.x +
                                                   middle.centre.y * middle.centre.y +
                                                   middle.centre.z * middle.centre.z) +
                                         148.0);
    // World to middle camera, then projection. Both sweeps get this one matrix, so a difference in
    // coverage comes from rasterising and not from the view.
    const Matrix<float> O2Text =
        asFloatMatrix(multiply(projectionMatrix(state->model(), far), middle.pose));
    imageRef->setPreparation(readImagePreparation());
    const DepthCandidates candidates = depthCandidates(9, W, H, 1.0f);
    ASSERT_EQ(candidates.N, 56);

    // Sized before the loop because inputs keeps pointers to the elements; growing the vector
    // later would leave them dangling when cpuSweep reads them.
    std::vector<std::vector<float>> edges(s.cid.size());
    std::vector<recon_test::SweepCameraInput> inputs;
    DepthMaps maps(W, H);
    std::vector<float> sums;
    capturedStdout([&] {
        DepthSweep sweep(gpu, W, H, candidates.T);
        // The buffer is filled before its address and contents are handed on, and the CPU input
        // takes the same model matrix the GPU gets.
        for (size_t k = 0; k < s.cid.size(); ++k) {
            fillEdgeBuffer(*imageRef, s.cid[k], W, H, edges[k]);
            inputs.push_back({cameraModelMatrix(K, s.cid[k].pose), &edges[k]});
            sweep.addCamera(edges[k], inputs.back().model, candidates, drawn, O2Text, middle.centre,
                            state->model());
        }
        sweep.readSums(candidates, maps);
        // Every sum, texture by texture, for the comparison.
        std::vector<float> readBack(static_cast<size_t>(W) * H * 4);
        // Texture t holds candidates 4t to 4t + 3 in its channels, so candidate j of pixel p ends
        // up at ((j / 4) * W * H + p) * 4 + j % 4. Candidate 6, for example, is channel 2 of
        // texture 1.
        for (int t = 0; t < candidates.T; ++t) {
            gpu.targetTextures->readBack(readBack.data(), GL_FLOAT, t);
            sums.insert(sums.end(), readBack.begin(), readBack.end());
        }
    });
    const recon_test::SweepReference cpu = recon_test::cpuSweep(W, H, drawn, O2Text, middle.centre,
                                                                inputs, candidates, state->model());

    int interior = 0, sameBest = 0, covered = 0, coveredByGpu = 0;
    long compared = 0, close = 0;
    double worst = 0.0;
    for (int p = 0; p < W * H; ++p) {
        covered += cpu.covered[p];
        // The last slot, candidate 55 in channel 3 of texture 13, is read as the coverage mark:
        // above zero means the GPU drew the pixel.
        coveredByGpu += sums[static_cast<size_t>((candidates.T - 1) * W * H + p) * 4 + 3] > 0.0f;
        if (!cpu.interior[p]) continue;
        ++interior;
        int best = 0;
        double bestSum = 0.0;
        for (int j = 0; j < candidates.N; ++j) {
            const double c = cpu.sum(p, j, candidates.N);
            const double g = sums[static_cast<size_t>((j / 4) * W * H + p) * 4 + j % 4];
            // Relative for sums above 1 and absolute below, so tiny sums don't inflate the error:
            // 200 against 200.01 gives 5e-5, and so does 0.5 against 0.50005.
            const double error = std::fabs(g - c) / std::max(1.0, std::fabs(c));
            worst = std::max(worst, error);
            ++compared;
            close += error <= 1e-4;
            // The last slot takes no part in the choice. The strict comparison keeps the first of
            // equal sums, and a pixel whose sums are all zero keeps candidate 0.
            if (j < candidates.N - 1 && c > bestSum) {
                bestSum = c;
                best = j;
            }
        }
        // J stores the index as a float; indices this small are exact, so equality is a fair test.
        sameBest += maps.J.data[p] == static_cast<float>(best);
    }
    const double bestShare = double(sameBest) / interior;
    const double closeShare = double(close) / compared;
    std::printf(
        "sweep beside the CPU: %d covered (GPU %d), %d interior pixels; best candidate "
        "equal on %.2f %%, sums within 1e-4 relative: %.3f %%, worst %.2g\n",
        covered, coveredByGpu, interior, 100 * bestShare, 100 * closeShare, worst);
    EXPECT_GT(interior, W * H / 4);
    // Rasterisers may differ along triangle borders, so the counts may be 2 % apart: 10000 covered
    // pixels allow 200.
    EXPECT_NEAR(coveredByGpu, covered, covered / 50);
    EXPECT_GE(bestShare, 0.99);
    EXPECT_GE(closeShare, 0.99);
}

TEST_F(DepthProjectionTest, DensePointsLieOnTheSurfaceColouredFromTheMiddlePicture) {
    const std::string out = project();
    const sliceData& s = slice();
    // The same inputs as in SetUp, needed here for delta, the candidate step the errors are
    // measured in.
    const DepthCandidates candidates = depthCandidates(9, W, H, 1.0f);
    ASSERT_EQ(s.bpData.size(), s.bpDataColor.size());
    ASSERT_GT(s.bpData.size(), 250u);
    const Point3d C = s.cid[2].centre;
    int near = 0, coloured = 0;
    std::vector<double> errors;
    const PreparedImage* middle = imageRef->slot(s.cid[2].imageIndex);
    ASSERT_NE(middle, nullptr);
    for (size_t k = 0; k < s.bpData.size(); ++k) {
        const Point3d& p = s.bpData[k];
        const double along = std::sqrt((p.x - C.x) * (p.x - C.x) + (p.y - C.y) * (p.y - C.y) +
                                       (p.z - C.z) * (p.z - C.z));
        // Compares distances from the middle centre along the ray through the point, the direction
        // in which a wrong candidate moves it.
        const double error = std::fabs(along - scene::surfaceDistance(set->world, C, p));
        errors.push_back(error);
        near += error <= 2.0 * candidates.delta;
        // The colour is the middle picture's at the point's pixel.
        const Point3d q = transformPoint(s.cid[2].pose, p);
        // The camera looks along -z, so the depth is -q.z; dividing by the pixel size sx turns the
        // offset into pixels. For q = (1, 0, -10) the column is cx + 0.1 / sx.
        const float x = static_cast<float>(s.cid[2].cx + q.x / -q.z / s.cid[2].sx);
        const float y = static_cast<float>(s.cid[2].cy + q.y / -q.z / s.cid[2].sy);
        double rgb[3];
        sampleColor(*middle, Point2f{x, y}, rgb);
        // A point counts only if all three channels are within 12 levels.
        coloured += std::fabs(rgb[0] - s.bpDataColor[k].x) <= 12 &&
                    std::fabs(rgb[1] - s.bpDataColor[k].y) <= 12 &&
                    std::fabs(rgb[2] - s.bpDataColor[k].z) <= 12;
    }
    const double share = double(near) / s.bpData.size();
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    std::printf(
        "dense points: %zu, within 2 Delta (%.4f) of the surface: %.1f %%, median error "
        "%.4f, 90th percentile %.4f, colours from the middle picture: %.1f %%\n",
        s.bpData.size(), 2.0 * candidates.delta, 100 * share, median,
        errors[errors.size() * 9 / 10], 100.0 * coloured / s.bpData.size());
    // Edges found to about a pixel at 160 x 120, scored along rows only,
    // leave mismatches on the slanted ground: the share stays near 0.8; the
    // median error stays within one candidate step.
    EXPECT_GE(share, 0.72);
    EXPECT_LE(median, candidates.delta);
    EXPECT_GE(coloured, 0.95 * s.bpData.size());
    EXPECT_EQ(countOf(out, " NUM_TEXTURES"), 1);
    EXPECT_NE(out.find("             56 NUM_TEXTURES"), std::string::npos) << out;
    EXPECT_EQ(countOf(out, "bp time "), 1);
    EXPECT_EQ(countOf(out, "post time "), 1);
}

// Each bad key must throw its exact text before a picture is read, and the old points must be gone
// afterwards.
TEST_F(DepthProjectionTest, KeysAreRefusedBeforeTheSweepAndNoPointIsLeft) {
    struct Case {
        const char* name;
        const char* key;
        bool remove;
        int intValue;
        float floatValue;
        std::string thrown;
    };
    const Case cases[] = {
        {"missing depthFact", "depthFact", true, 0, 0, "[depthFact] not found"},
        {"deprWidth 0", "deprWidth", false, 0, 0, "[deprWidth] is 0, it must be at least 1"},
        {"deprFact 0", "deprFact", false, 0, 0.0f, "[deprFact] is 0, it must be above 0"},
        {"edgeOrder 6", "edgeOrder", false, 6, 0, "[edgeOrder] is 6, it must be 3, 5 or 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh block for each case, so a key removed or changed by one doesn't reach the next.
        params = scene::reconParamsBlock();
        psv& projection = params["recon"]["projection"];
        if (c.remove) {
            projection.remove(c.key, true);
        } else if (projection[c.key].type() == Int) {
            // The key's own type picks the field of the case: deprWidth takes intValue, deprFact
            // takes floatValue.
            projection[c.key].rInt() = c.intValue;
        } else {
            projection[c.key].rFloat() = c.floatValue;
        }
        install();
        // Refilled so that the empty list below shows the call cleared it, not the case before.
        slice().bpData = coarse;
        std::string thrown;
        const std::string out = capturedStdout([&] {
            // The exception is caught inside the capture, so the printed text still comes back.
            thrown = thrownText([&] { projectDepthGPU(gpu, pointRef, state->model(), *imageRef); });
        });
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_TRUE(slice().bpData.empty());
        EXPECT_TRUE(slice().bpDataColor.empty());
        EXPECT_EQ(countOf(out, " name"), 0) << "no picture was read";
    }
}

TEST_F(DepthProjectionTest, NoTargetTexturesYieldNoPoints) {
    params["gpuMemorySizeMB"].rInt() = 0;
    install();
    const std::string out = project();
    EXPECT_NE(out.find("              0 NUM_TEXTURES"), std::string::npos) << out;
    EXPECT_TRUE(slice().bpData.empty());
    // The array object exists even with no textures, and must be checked before it is
    // dereferenced.
    ASSERT_TRUE(gpu.targetTextures);
    EXPECT_EQ(gpu.targetTextures->count, 0);
}

TEST_F(DepthProjectionTest, UnreadablePicturesCountNothingAndLeaveThePointsWhite) {
    std::vector<std::string> names = set->pictures.files;
    const std::string missing = testing::TempDir() + "no_such_picture.jpg";
    // Entry 2 belongs to the middle camera, the one the colours are taken from, so its loss turns
    // every point white while the depths still come from the others.
    names[2] = missing;
    makeImageStore(names, W, H);
    testing::internal::CaptureStderr();
    const std::string out = project();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(out, "getPixelError"), 2);
    ASSERT_FALSE(slice().bpData.empty()) << "the other four cameras still agree";
    for (const Point3d& c : slice().bpDataColor) {
        ASSERT_EQ(c.x, 255.0);
        ASSERT_EQ(c.z, 255.0);
    }
}

TEST_F(DepthProjectionTest, ArraysOfAnotherFrameSizeAreRemade) {
    // One clock for every triangulation of the coarse points; a budget that
    // gives 100 candidates (25 textures) at both frame sizes.
    setReconClock([] { return int64_t{7654321}; });
    params["gpuMemorySizeMB"].rInt() = 512;
    install();
    project();
    const std::vector<Point3d> fresh = slice().bpData;
    ASSERT_FALSE(fresh.empty());
    // A slice of larger frames first leaves arrays of the same count and
    // format but a larger size: read back into the next frame's buffers
    // they would overrun them.
    const sliceData normal = slice();
    // Doubles the frame of every camera but leaves the pictures as they are; only the array size
    // matters here.
    for (camRecord& c : slice().cid) {
        c.width = 2 * W;
        c.height = 2 * H;
    }
    slice().bpData = coarse;
    project();
    EXPECT_EQ(gpu.targetTextures->count, 25);
    EXPECT_EQ(gpu.targetTextures->width, 2 * W);
    // normal was copied after the first projection, so it brings back the frame sizes but holds
    // dense points; the coarse ones go in on the next line.
    slice() = normal;
    slice().bpData = coarse;
    project();
    EXPECT_EQ(gpu.targetTextures->width, W);
    ASSERT_EQ(slice().bpData.size(), fresh.size());
    // Exact equality is possible because the fixed clock makes the runs repeat; a leftover from
    // the larger arrays would show as a different depth.
    for (size_t k = 0; k < fresh.size(); ++k) ASSERT_EQ(slice().bpData[k].z, fresh[k].z) << k;
    // Drops the fixed clock so that later tests don't run on it.
    setReconClock(nullptr);
}

TEST_F(DepthProjectionTest, NoStateOrNoCamerasDoNothing) {
    EXPECT_EQ(project().find("NUM_TEXTURES") != std::string::npos, true);
    // Unlike a refused key, a null state or an empty camera list must leave the earlier points in
    // place.
    const size_t points = slice().bpData.size();
    capturedStdout([&] { projectDepthGPU(gpu, nullptr, state->model(), *imageRef); });
    slice().cid.clear();
    capturedStdout([&] { projectDepthGPU(gpu, pointRef, state->model(), *imageRef); });
    EXPECT_EQ(slice().bpData.size(), points);
}

}  // namespace
