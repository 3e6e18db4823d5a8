// The mesh colouring on llvmpipe: visibility and the per-triangle sums on
// hand-made meshes, the phase's batches and lines, the GL state it leaves,
// and a 20k-triangle mesh of the tinted scene beside a CPU z-buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "colour_sums.h"
#include "depth_projection.h"
#include "depth_sweep.h"
#include "gl_api.h"
#include "gpuProgram.h"
#include "handles.h"
#include "image_store.h"
#include "lens_model.h"
#include "matrix_algebra.h"
#include "mesh_colouring.h"
#include "mesh_colouring_reference.h"
#include "pose_matrices.h"
#include "projection_matrix.h"
#include "recon_clock.h"
#include "recon_gpu_test_support.h"
#include "recon_image_test_support.h"
#include "recon_scene_mesh.h"
#include "recon_scene_pictures.h"

namespace {

using recon_test::capturedStdout;
using recon_test::countOf;

// The pictures' "I" marks: having no line end, each leads the line printed
// after it (the name lines hold paths, which may hold an "I" of their own).
int pictureMarks(const std::string& out) {
    int marks = 0;
    std::istringstream in(out);
    // The position of the first other character is the number of leading marks: "IIproj6" adds 2.
    // For a line of nothing but marks the search gives npos, which the minimum turns into the
    // line's length.
    for (std::string line; std::getline(in, line);)
        marks += static_cast<int>(std::min(line.find_first_not_of('I'), line.size()));
    return marks;
}

// For names with a single value; one such as GL_VIEWPORT would write past `value`.
GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

Matrix<double> identityPose() {
    Matrix<double> m(4, 4);
    // Sets the diagonal alone, so the result relies on the constructor leaving the other elements
    // at 0.
    for (int i = 0; i < 4; ++i) m.at(i, i) = 1.0;
    return m;
}

// Holds what the colouring tests share: the GL objects in `gpu`, cameras and pictures made to
// order, and two ways to sum colours over a mesh, drawColourSums on the GPU and a CPU rasteriser
// to compare it with.
class MeshColouringTest : public recon_test::ReconGpuTest {
protected:
    // The image store and the textures and programs in `gpu` go before the base class tears down
    // what it set up.
    void TearDown() override {
        releaseImageStore();
        gpu.imageTextures.reset();
        gpu.targetTextures.reset();
        gpu.depthProgram.reset();
        gpu.colourProgram.reset();
        ReconGpuTest::TearDown();
    }
    // `count` cameras at the identity pose, all naming one picture of one
    // colour.
    void oneColourCameras(int count) {
        // With one colour all over, a triangle's mean does not depend on which pixels it covers or
        // how the lens maps them. Tests can expect about (200, 100, 50), with some room for the
        // loss in JPEG.
        const std::string file =
            recon_test::writePicture("colour_flat.jpg", W, H, [](int, int, uint8_t rgb[3]) {
                rgb[0] = 200;
                rgb[1] = 100;
                rgb[2] = 50;
            });
        pointCloudResult& model = state->model();
        // Replaces the groups of an earlier call, so a test may call this again with another
        // count. A count of 0 leaves one group without cameras.
        model.matrices.assign(1, {});
        model.matind.assign(1, {});
        for (int k = 0; k < count; ++k) {
            model.matrices.back().push_back(identityPose());
            model.matind.back().push_back(0);
        }
        // Image 0 is the flat picture. Image 1 names a file that is not written here, for the test
        // that needs an unreadable picture.
        makeImageStore({file, testing::TempDir() + "colour_none.jpg"}, W, H);
    }
    TriangleColourSums draw(const std::vector<Point3d>& vertices,
                            const std::vector<TriangleIndex>& triangles,
                            std::string* out = nullptr) {
        // Only a start value: the lambda assigns the real sums, because the draw has to run inside
        // the capture.
        TriangleColourSums sums(0);
        const std::string text = capturedStdout([&] {
            sums = drawColourSums(gpu, vertices, triangles, state->model(), *imageRef,
                                  state->state().blocks);
        });
        if (out != nullptr) *out = text;
        return sums;
    }
    // The CPU's sums of the identity camera over the same mesh.
    TriangleColourSums cpuSums(const std::vector<Point3d>& vertices,
                               const std::vector<TriangleIndex>& triangles) {
        // Room for one entry per triangle, into which cpuColouringCamera adds. The camera is the
        // identity pose with picture 0, not read from the model's list, so the result compares
        // with a draw of a single camera.
        TriangleColourSums sums(triangles.size());
        std::vector<float> picture;
        capturedStdout([&] { fillPictureBuffer(*imageRef, 0, W, H, picture); });
        const pointCloudResult& model = state->model();
        const Matrix<double> m = identityPose();
        recon_test::cpuColouringCamera(
            W, H, vertices, triangles, asFloatMatrix(multiply(projectionMatrix(model, 149.0f), m)),
            cameraModelMatrix(intrinsicMatrix(model), m), picture, model, sums);
        return sums;
    }

    ProjectionGpu gpu;
};

// Seen from the origin, looking along -z: a background triangle (0), one in
// front of part of it (1), a back face (2) and one hidden behind 1 (3).
struct VisibilityMesh {
    // Divided by depth, triangle 1 spans x from -0.2 to 0.1 and y from -0.2 to 0.1. Triangle 3
    // spans -0.086 to 0.014 and -0.114 to 0 and lies wholly inside it, so at z -7 it is covered by
    // the one at z -5.
    std::vector<Point3d> vertices = {
        {-3, -2, -10},    {3, -2, -10},    {0, 3, -10},       // 0: far, counter-clockwise
        {-1, -1, -5},     {0.5, -1, -5},   {-0.25, 0.5, -5},  // 1: near
        {0.8, -0.4, -5},  {1.2, 0.6, -5},  {1.6, -0.4, -5},   // 2: clockwise
        {-0.6, -0.8, -7}, {0.1, -0.8, -7}, {-0.25, 0.0, -7},  // 3: behind 1
    };
    // No vertex belongs to two triangles. A triangle that gets no pixels therefore has no seen
    // neighbour from which a colour could come.
    std::vector<TriangleIndex> triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}};
};

// The sums are checked in two ways: against bounds that follow from the mesh, and against the
// CPU's counts with two pixels of tolerance for edges. The bounds would still catch a mistake that
// both rasterisers share.
TEST_F(MeshColouringTest, BackFacesAndHiddenTrianglesGetNothingAndTriangleZeroNoBackground) {
    oneColourCameras(1);
    const VisibilityMesh mesh;
    const TriangleColourSums gpuSums = draw(mesh.vertices, mesh.triangles);
    const TriangleColourSums cpu = cpuSums(mesh.vertices, mesh.triangles);
    EXPECT_EQ(gpuSums.counts[2], 0) << "back face";
    EXPECT_EQ(gpuSums.counts[3], 0) << "hidden";
    EXPECT_GT(gpuSums.counts[1], 50);
    EXPECT_GT(gpuSums.counts[0], 200);
    // Pixels that no triangle covers must not be taken for triangle 0. If they were, its count
    // would grow by the large empty part of the picture and pass this limit.
    EXPECT_LT(gpuSums.counts[0], W * H / 2) << "no background pixel counts for triangle 0";
    for (int t = 0; t < 4; ++t) EXPECT_NEAR(gpuSums.counts[t], cpu.counts[t], 2) << t;
    const std::vector<Point3d> colours =
        triangleColours(mesh.triangles, mesh.vertices.size(), gpuSums);
    // The index is the triangle, not the vertex. The tolerance of 3 leaves room for JPEG rounding.
    EXPECT_NEAR(colours[0].x, 200, 3);
    EXPECT_NEAR(colours[0].y, 100, 3);
    EXPECT_NEAR(colours[1].z, 50, 3);
    EXPECT_NEAR(colours[2].x, 0, 1e-9) << "the back face shares no vertex with a seen one";
}

TEST_F(MeshColouringTest, CamerasComeInBatchesOfFourWithCountdownTimers) {
    // Six cameras make one batch of four and one of two. The number before ii%THREADS starts again
    // at 0 in the second batch, while the proj timers count down from 6 to 1 across both.
    oneColourCameras(6);
    const VisibilityMesh mesh;
    std::string out;
    const TriangleColourSums sums = draw(mesh.vertices, mesh.triangles, &out);
    std::vector<std::string> lines;
    // A picture's "I" mark has no line end: it may lead a line.
    const std::regex wanted(R"(^I*( +[0-3] ii%THREADS|proj[0-9]+) ?.*$)");
    std::istringstream in(out);
    std::smatch match;
    // The pattern has to fit the whole line, and group 1 keeps the part without leading marks or
    // the measured time, which differs from run to run. The match points into `line`, so it is
    // copied out before the next line is read.
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, match, wanted)) lines.push_back(match[1]);
    const std::vector<std::string> expected = {
        "              0 ii%THREADS", "proj6", "              1 ii%THREADS", "proj5",
        "              2 ii%THREADS", "proj4", "              3 ii%THREADS", "proj3",
        "              0 ii%THREADS", "proj2", "              1 ii%THREADS", "proj1"};
    EXPECT_EQ(lines, expected) << out;
    // These lines belong to the phase as a whole: two batches still print them once.
    EXPECT_EQ(countOf(out, "go texturing \"go texturing\""), 1);
    EXPECT_EQ(countOf(out, "full OK \"full OK\""), 1);
    EXPECT_EQ(countOf(out, "             64 cW"), 1);
    EXPECT_EQ(countOf(out, "             48 cH"), 1);
    EXPECT_EQ(countOf(out, " name"), 1) << "six cameras naming one picture: one preparation";
    EXPECT_EQ(pictureMarks(out), 1) << out;
    // Runs after the six-camera draw, since it replaces the cameras and the image store.
    const TriangleColourSums one = [&] {
        oneColourCameras(1);
        return draw(mesh.vertices, mesh.triangles);
    }();
    // Exact, because the six cameras share pose and picture. A camera lost or counted twice where
    // the batches meet would break the equality.
    EXPECT_EQ(sums.counts[1], 6 * one.counts[1]);
}

TEST_F(MeshColouringTest, ANonPoseIsLeftOutAndCountedAndAnUnreadablePictureAddsNothing) {
    oneColourCameras(3);
    pointCloudResult& model = state->model();
    // A pose ends in the row 0 0 0 1. With 2 in the corner this matrix is none, and camera 1 has
    // to be left out.
    model.matrices[0][1].at(3, 3) = 2.0;
    model.matind[0][2] = 1;  // a picture that cannot be read
    const VisibilityMesh mesh;
    // The counter may already stand above 0, so the test looks at the difference.
    const int failures = failuresGoneOn();
    std::string out;
    // Keeps error output about the unreadable picture out of the test log; the text itself is not
    // checked.
    testing::internal::CaptureStderr();
    const TriangleColourSums sums = draw(mesh.vertices, mesh.triangles, &out);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(out, "mesh colouring: camera 1 of group 0 is not a pose, left out"), 1);
    // One more failure for the whole draw: the matrix that is no pose adds to this counter, the
    // unreadable picture does not.
    EXPECT_EQ(failuresGoneOn(), failures + 1);
    EXPECT_EQ(countOf(out, "getPixelError"), 2);
    oneColourCameras(1);
    const TriangleColourSums one = draw(mesh.vertices, mesh.triangles);
    EXPECT_EQ(sums.counts[1], one.counts[1]) << "only camera 0 counts";
    // The timers count 3, 2, 1, so proj1 belongs to camera 2, whose picture could not be read.
    EXPECT_EQ(countOf(out, "proj1 time"), 1) << "every camera keeps its timer";
}

TEST_F(MeshColouringTest, WithoutCamerasEveryTriangleIsBlack) {
    oneColourCameras(0);
    // The call above still makes the image store but leaves one empty group. Clearing both lists
    // takes away that group as well, so the phase finds no group at all.
    state->model().matrices.clear();
    state->model().matind.clear();
    const VisibilityMesh mesh;
    std::vector<Point3d> colours;
    capturedStdout([&] {
        colours = colourMesh(gpu, mesh.vertices, mesh.triangles, state->model(), *imageRef,
                             state->state().blocks);
    });
    ASSERT_EQ(colours.size(), 4u);
    for (const Point3d& c : colours) EXPECT_EQ(c.x + c.y + c.z, 0.0);
}

TEST_F(MeshColouringTest, ThePhaseLeavesTheStateThatTheDepthPassExpects) {
    oneColourCameras(1);
    const VisibilityMesh mesh;
    draw(mesh.vertices, mesh.triangles);
    // Starts at 1, so that a query which writes nothing cannot pass for a clear colour of 0.
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2], 0.0f);
    EXPECT_EQ(clear[3], 0.0f) << "the accumulators of the depth pass start at 0";
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING_EXT), 0);
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING_EXT), 0);
    // glIsEnabled answers for the active texture unit, so each of the four has to be made active
    // in turn. Unit 0 is made active again afterwards.
    for (int unit = 0; unit < 4; ++unit) {
        ::gpu::glActiveTexture(GL_TEXTURE0 + unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB)) << unit;
    }
    ::gpu::glActiveTexture(GL_TEXTURE0);
    // Catches an error raised by the phase or by the queries above, as GL keeps it until it is
    // asked for.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(gpu.targetTextures && gpu.imageTextures);
    EXPECT_EQ(gpu.targetTextures->count, 1);
    EXPECT_EQ(gpu.targetTextures->code, 6);
    // The remembered program has to agree with what the phase used last.
    EXPECT_EQ(gpu.activeProgram, gpu.colourProgram.get());
}

// Adds to the fixture a picture set of a scene with six views, one camera for each pose and a
// lens, for tests where colour varies over the picture.
class SceneColouringTest : public MeshColouringTest {
protected:
    // The size is set before the base class SetUp runs, so that whatever it makes from W and H
    // gets 320 x 240.
    void SetUp() override {
        W = 320;
        H = 240;
        MeshColouringTest::SetUp();
        // Points at a set that the fixture does not own.
        set = &recon_test::scenePictures(W, H, 6);
        pointCloudResult& model = state->model();
        describePictures(model, set->pictures);
        // A lens, so that both sides map through it.
        model.corr0 = 0.004;
        model.corr1 = -0.0004;
        model.corr2 = 0.00002;
        model.matrices.assign(1, {});
        model.matind.assign(1, {});
        // Camera k takes pose k and names picture k. That holds as long as the files are given to
        // the store below in the order of the poses.
        for (size_t k = 0; k < set->pictures.poses.size(); ++k) {
            model.matrices[0].push_back(
                scene::coreCamera(set->pictures.poses[k], W, H, 40.0, 0).pose);
            model.matind[0].push_back(static_cast<int>(k));
        }
        makeImageStore(set->pictures.files, W, H);
    }
    const recon_test::ScenePictureSet* set = nullptr;
};

TEST_F(SceneColouringTest, SumsMatchACpuZBufferOnATwentyThousandTriangleMesh) {
    const recon_test::SceneMesh mesh = recon_test::sceneMesh(set->world, 0.072, {0, -2.2, 1.6});
    // Keeps the mesh near the size in the test's name: a change to the scene or to the step of
    // 0.072 fails here rather than quietly weakening the comparison.
    ASSERT_GT(mesh.triangles.size(), 19000u);
    ASSERT_LT(mesh.triangles.size(), 22000u);
    const TriangleColourSums gpuSums = draw(mesh.vertices, mesh.triangles);

    const pointCloudResult& model = state->model();
    TriangleColourSums cpu(mesh.triangles.size());
    // The six cameras add into the same `cpu`, as the GPU sums cover all of them together.
    for (size_t k = 0; k < model.matrices[0].size(); ++k) {
        const Matrix<double>& m = model.matrices[0][k];
        std::vector<float> picture;
        capturedStdout([&] { fillPictureBuffer(*imageRef, static_cast<int>(k), W, H, picture); });
        Point3d centre;
        splitPose(m, centre);
        // The far distance grows with the length of `centre`: for (3, 4, 0) it is 5 + 148 = 153.
        const float far = static_cast<float>(
            std::sqrt(centre.x * centre.x + centre.y * centre.y + centre.z * centre.z) + 148.0);
        recon_test::cpuColouringCamera(W, H, mesh.vertices, mesh.triangles,
                                       asFloatMatrix(multiply(projectionMatrix(model, far), m)),
                                       cameraModelMatrix(intrinsicMatrix(model), m), picture, model,
                                       cpu);
    }
    int large = 0, countsClose = 0, coloursClose = 0, worstPixels = 0;
    double worstCount = 0.0, worstColour = 0.0;
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        // Small triangles are left out because a single edge pixel weighs too much: 1 in 20 is 5
        // %, and one pixel fits the limit of 2 % only from 50 pixels on.
        if (cpu.counts[t] < 20) continue;
        ++large;
        const double countError =
            std::fabs(gpuSums.counts[t] - cpu.counts[t]) / static_cast<double>(cpu.counts[t]);
        worstCount = std::max(worstCount, countError);
        countsClose += countError <= 0.02;
        worstPixels = std::max(worstPixels, std::abs(gpuSums.counts[t] - cpu.counts[t]));
        // Avoids dividing by 0. The triangle is already in `large` and does not reach
        // coloursClose, so it counts against the colour share.
        if (gpuSums.counts[t] == 0) continue;
        const Point3d g = gpuSums.sums[t] / gpuSums.counts[t];
        const Point3d c = cpu.sums[t] / cpu.counts[t];
        const double colourError =
            std::max({std::fabs(g.x - c.x), std::fabs(g.y - c.y), std::fabs(g.z - c.z)});
        worstColour = std::max(worstColour, colourError);
        coloursClose += colourError <= 1.0;
    }
    std::printf(
        "colouring beside the CPU z-buffer: %zu triangles, %d of 20 pixels or more; counts "
        "within 2 %%: %.2f %% (worst %.3f, %d pixels), colours within 1.0: %.2f %% (worst "
        "%.3f)\n",
        mesh.triangles.size(), large, 100.0 * countsClose / large, worstCount, worstPixels,
        100.0 * coloursClose / large, worstColour);
    // Without enough triangles the shares below would say little.
    EXPECT_GT(large, 1000);
    // The rest differ by pixel centres on a shared edge, which the driver's
    // snapped vertices give to one side and the plain rasteriser to another.
    EXPECT_GE(countsClose, 0.97 * large);
    // Holds for the triangles outside the 97 % too: none may be off by more than two pixels.
    EXPECT_LE(worstPixels, 2);
    EXPECT_GE(coloursClose, 0.99 * large);
}

TEST_F(SceneColouringTest, DepthThenColouringThenDepthGivesTheFirstDepthExactly) {
    // One clock for both triangulations of the coarse points.
    setReconClock([] { return int64_t{1234567}; });
    psv params = scene::reconParamsBlock();
    params.declare("gpuMemorySizeMB", 4, true);
    params["recon"]["projection"]["depthFact"].rFloat() = 1.0f;
    setReconParams(params);
    reconData& recon = state->state();
    // The depth pass works on the current slice, which is built from the same pictures as the
    // cameras.
    recon.current.reset(new sliceData(scene::pictureSlice(set->pictures)));
    const std::vector<Point3d> coarse = scene::surfaceSamples(set->world, set->pictures, 3, 24);
    // bpData is both input and output of the depth pass, so the coarse points are put back first.
    // Otherwise the second run would start from the result of the first.
    auto depth = [&] {
        recon.current->bpData = coarse;
        capturedStdout([&] { projectDepthGPU(gpu, pointRef, state->model(), *imageRef); });
        return std::make_pair(recon.current->bpData, recon.current->bpDataColor);
    };
    const auto first = depth();
    // Two empty results would be equal as well.
    ASSERT_GT(first.first.size(), 100u);
    const recon_test::SceneMesh mesh = recon_test::sceneMesh(set->world, 0.25, {0, -2.2, 1.6});
    // Uses the same `gpu` as the depth passes, so textures, programs or GL state changed by the
    // colouring would meet the second depth pass.
    capturedStdout([&] {
        colourMesh(gpu, mesh.vertices, mesh.triangles, state->model(), *imageRef, recon.blocks);
    });
    const auto again = depth();
    ASSERT_EQ(again.first.size(), first.first.size());
    // Compared without tolerance: input and clock are the same, so a difference points to
    // something left behind by the colouring.
    for (size_t k = 0; k < first.first.size(); ++k) {
        ASSERT_EQ(again.first[k].x, first.first[k].x) << k;
        ASSERT_EQ(again.first[k].y, first.first[k].y) << k;
        ASSERT_EQ(again.first[k].z, first.first[k].z) << k;
        ASSERT_EQ(again.second[k].x, first.second[k].x) << k;
    }
    // Takes the fixed clock away again, as it would outlast this test.
    setReconClock(nullptr);
}

}  // namespace
