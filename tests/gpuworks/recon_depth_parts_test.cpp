// The CPU parts of the depth projection pass: the candidates and keys, the
// camera selection, the coarse surface, the edge images, the best candidate,
// the smoothing and the back-projection; and the projection matrix and the
// camera sampling that the GPU passes share.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "camera_sampling.h"
#include "coarse_surface.h"
#include "depth_candidates.h"
#include "depth_maps.h"
#include "depth_smoothing.h"
#include "edge_buffers.h"
#include "image_store.h"
#include "lens_model.h"
#include "matrix_algebra.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "projection_matrix.h"
#include "recon_builder.h"
#include "recon_image_test_support.h"
#include "recon_test_support.h"
#include "slice_projection.h"

namespace {

using recon_build::cameraLookingAt;
using recon_test::capturedStdout;
using recon_test::countOf;
using recon_test::ReconState;
using recon_test::thrownText;

// Checks the single entries first, then sends a point through the shifted matrix to compare its
// window position with the pinhole formula.
TEST(ProjectionMatrix, PerspectiveOfTheFrameWithThePrincipalPointShift) {
    pointCloudResult model(640, 480);
    model.DF_ANGLE = 40.0f;
    model.center = Point2f{320.0f, 240.0f};
    const Matrix<double> P = projectionMatrix(model, 200.0f);
    EXPECT_NEAR(std::tan(40.0 * 0.008726646259971648), 0.36397023, 1e-8);
    // The vertical scale is 1 / tan(20 degrees) = 2.7475; the horizontal one is that times 480 /
    // 640, which is 2.0606.
    EXPECT_NEAR(P.at(0, 0), 2.0606080, 1e-6);
    EXPECT_NEAR(P.at(1, 1), 2.7474774, 1e-6);
    // With the far plane at 200 and the near plane at 0.1, these two entries are -200.1 / 199.9
    // and -2 * 200 * 0.1 / 199.9.
    EXPECT_NEAR(P.at(2, 2), -1.0010005, 1e-6);
    EXPECT_NEAR(P.at(2, 3), -0.2001000, 1e-6);
    EXPECT_EQ(P.at(3, 2), -1.0);
    EXPECT_EQ(P.at(3, 3), 0.0);
    EXPECT_EQ(P.at(0, 2), 0.0) << "the centred principal point shifts nothing";
    EXPECT_EQ(P.at(1, 2), 0.0);

    // Moving the principal point by 10 pixels gives -(330 / 320 - 1) = -0.03125 in x and -(250 /
    // 240 - 1) = -0.04167 in y.
    model.center = Point2f{330.0f, 250.0f};
    const Matrix<double> shifted = projectionMatrix(model, 200.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(shifted.at(0, 2)), -0.03125f);
    EXPECT_NEAR(shifted.at(1, 2), -0.0416666, 1e-7);
    EXPECT_EQ(shifted.at(1, 2), -(500.0f / 480.0f - 1.0f)) << "formed in float";

    // A camera-frame point lands at the window position of the core's image
    // point: cx + ((H / 2) / t) x / -z, y alike.
    const double t = std::tan(40.0 * 0.008726646259971648);
    const double point[4] = {0.7, -0.4, -5.0, 1.0};
    double clip[4] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) clip[r] += shifted.at(r, c) * point[c];
    // The clip w is the distance 5 along the view. In x that gives (2.0606 * 0.7 + 0.03125 * 5) /
    // 5 = 0.3197, and (0.3197 + 1) / 2 * 640 = 422.3, the same as 330 + 92.3.
    const double windowX = (clip[0] / clip[3] + 1.0) * 0.5 * 640;
    const double windowY = (clip[1] / clip[3] + 1.0) * 0.5 * 480;
    EXPECT_NEAR(windowX, 330.0 + 240.0 / t * 0.7 / 5.0, 1e-3);
    EXPECT_NEAR(windowY, 250.0 + 240.0 / t * -0.4 / 5.0, 1e-3);
    EXPECT_GT(clip[2] / clip[3], -1.0);
    EXPECT_LT(clip[2] / clip[3], 1.0);
}

// A group no larger than the limit is taken whole. A larger one is sampled at sixteenths of its
// length, and its place among the groups decides which: 0 to 10 for the first, 6 to 10 for a
// middle one, 6 to 15 for the last and all sixteen for a single group.
TEST(CameraSampling, GroupsGiveAllTheirCamerasOrSixteenthsByPlace) {
    struct Case {
        const char* name;
        std::vector<int> groupSizes;
        int limit;
        std::vector<SampledCamera> expected;
    };
    auto all = [](int group, int n) {
        std::vector<SampledCamera> v;
        for (int k = 0; k < n; ++k) v.push_back({group, k});
        return v;
    };
    // The integer division rounds down: in a group of 40 the steps 0, 1, 2, 3 give the positions
    // 0, 2, 5, 7.
    auto sixteenths = [](int group, int n, int first, int last) {
        std::vector<SampledCamera> v;
        for (int j = first; j <= last; ++j) v.push_back({group, j * n / 16});
        return v;
    };
    auto join = [](std::vector<std::vector<SampledCamera>> parts) {
        std::vector<SampledCamera> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    // Takes positions written out by hand, so some cases do not rest on the same formula as
    // sixteenths().
    auto at = [](int group, std::vector<int> positions) {
        std::vector<SampledCamera> v;
        for (int p : positions) v.push_back({group, p});
        return v;
    };
    const Case cases[] = {
        {"one group of 40 for the normals",
         {40},
         15,
         at(0, {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 30, 32, 35, 37})},
        {"three groups of 40 for the normals",
         {40, 40, 40},
         15,
         join({at(0, {0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25}), at(1, {15, 17, 20, 22, 25}),
               at(2, {15, 17, 20, 22, 25, 27, 30, 32, 35, 37})})},
        {"a middle group of 16 for the normals",
         {20, 16, 20},
         15,
         join({sixteenths(0, 20, 0, 10), at(1, {6, 7, 8, 9, 10}), sixteenths(2, 20, 6, 15)})},
        {"a middle group of 16 for the colouring",
         {20, 16, 20},
         16,
         join({sixteenths(0, 20, 0, 10), all(1, 16), sixteenths(2, 20, 6, 15)})},
        {"no groups", {}, 16, {}},
        {"an empty group", {0, 3}, 16, all(1, 3)},
        {"16 cameras with the limit 16: all", {16}, 16, all(0, 16)},
        {"16 cameras with the limit 15: 16 sixteenths", {16}, 15, sixteenths(0, 16, 0, 15)},
        {"one group of 40: sixteen", {40}, 16, sixteenths(0, 40, 0, 15)},
        {"first, middle and last groups",
         {32, 48, 20},
         16,
         join({sixteenths(0, 32, 0, 10), sixteenths(1, 48, 6, 10), sixteenths(2, 20, 6, 15)})},
        {"small groups between large ones",
         {17, 4, 33},
         15,
         join({sixteenths(0, 17, 0, 10), all(1, 4), sixteenths(2, 33, 6, 15)})},
    };
    // The expected cameras follow from the group sizes and the limit alone, so the matrices need
    // no contents.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<Matrix<double>>> groups;
        for (int n : c.groupSizes)
            groups.emplace_back(static_cast<size_t>(n), Matrix<double>(4, 4));
        const std::vector<SampledCamera> got = sampleCameras(groups, c.limit);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].group, c.expected[k].group) << k;
            EXPECT_EQ(got[k].position, c.expected[k].position) << k;
        }
    }
}

// GoogleTest builds a new fixture for each test, so every test starts from its own 64 x 48 state
// and a newly fetched parameter block.
class DepthPartsTest : public ::testing::Test {
protected:
    ReconState state{64, 48};

    // The changed block is passed on through setReconParams(), so a readDepthKeys() call made
    // afterwards sees the new value.
    void setProjectionKey(const char* key, int value) {
        params["recon"]["projection"][key].rInt() = value;
        setReconParams(params);
    }
    // The type of the literal picks the overload: 0 sets an Int and 0.0f a Float, while a plain
    // 0.0 would be ambiguous and not compile.
    void setProjectionKey(const char* key, float value) {
        params["recon"]["projection"][key].rFloat() = value;
        setReconParams(params);
    }
    psv params = scene::reconParamsBlock();
};

// In the expected rows N is numTextures capped at 100, T is N / 4 and X is N / 3. So 104 textures
// give 100, 25 and 33.33, and 24 give 24, 6 and 8.
TEST_F(DepthPartsTest, CandidatesFollowTheMemoryBudget) {
    struct Case {
        const char* name;
        int budget, W, H, numTextures, N, T;
        double X;
    };
    const Case cases[] = {
        {"256 MB", 256, 640, 480, 104, 100, 25, 33.333333333333333},
        {"64 MB: 26.2 rounds down to 24", 64, 640, 480, 24, 24, 6, 8.0},
        {"512 MB", 512, 640, 480, 208, 100, 25, 33.333333333333333},
        {"below four candidates", 2, 640, 480, 0, 0, 0, 0.0},
        {"a small frame", 10, 160, 120, 64, 64, 16, 21.333333333333332},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DepthCandidates d = depthCandidates(c.budget, c.W, c.H, 0.1f);
        EXPECT_EQ(d.numTextures, c.numTextures);
        EXPECT_EQ(d.N, c.N);
        EXPECT_EQ(d.T, c.T);
        EXPECT_NEAR(d.X, c.X, 1e-12);
        // With no candidates the step 0.1 / N would divide by zero, so the offsets are checked
        // only when there are some.
        if (d.N > 0) {
            EXPECT_FLOAT_EQ(d.delta, 0.1f / c.N);
            // The offsets start at X steps and have turned negative by candidate N - 2. For N = 24
            // the first is 8 * 0.1 / 24 = 0.033.
            EXPECT_FLOAT_EQ(d.offset(0), static_cast<float>(c.X * d.delta));
            EXPECT_LT(d.offset(d.N - 2), 0.0f) << "the last candidates lie before the surface";
        }
    }
    EXPECT_EQ(gpuBudgetMB(), 512) << "missing";
    params.declare("gpuMemorySizeMB", 1.5f, true);
    setReconParams(params);
    EXPECT_EQ(gpuBudgetMB(), 512) << "not an Int";
    // The key holds a Float at this point, so it is removed and declared anew to change its type
    // to Int.
    params.remove("gpuMemorySizeMB", true);
    params.declare("gpuMemorySizeMB", 64, true);
    setReconParams(params);
    EXPECT_EQ(gpuBudgetMB(), 64);
}

TEST_F(DepthPartsTest, KeysThatWouldBreakTheSmoothingAreRefused) {
    EXPECT_EQ(readDepthKeys().deprWidth, 2);
    setProjectionKey("deprWidth", 0);
    EXPECT_EQ(thrownText([] { readDepthKeys(); }), "[deprWidth] is 0, it must be at least 1");
    // A valid width is put back so that the next error can only come from deprFact.
    setProjectionKey("deprWidth", 1);
    setProjectionKey("deprFact", 0.0f);
    EXPECT_EQ(thrownText([] { readDepthKeys(); }), "[deprFact] is 0, it must be above 0");
    setProjectionKey("deprFact", -0.5f);
    EXPECT_EQ(thrownText([] { readDepthKeys(); }), "[deprFact] is -0.5, it must be above 0");
    // deprFact is still -0.5 here, yet the missing key is the one reported. So noiseThresh has to
    // be read before the range of deprFact is checked.
    params["recon"]["projection"].remove("noiseThresh", true);
    setReconParams(params);
    EXPECT_EQ(thrownText([] { readDepthKeys(); }), "[noiseThresh] not found");
}

TEST_F(DepthPartsTest, CamerasAreSelectedGreedilyByTheirSpread) {
    // Places cameras on a circle of radius 10 in the xz plane, all facing the origin, so the angle
    // between two directions is the difference of their degrees.
    auto ring = [](std::vector<double> degrees) {
        std::vector<camRecord> cameras;
        for (double a : degrees) {
            const double r = a * M_PI / 180.0;
            cameras.push_back(cameraLookingAt(0, Point3d{10 * std::sin(r), 0, 10 * std::cos(r)},
                                              Point3d{}, 64, 48, 40.0f));
        }
        return cameras;
    };
    struct Case {
        const char* name;
        std::vector<camRecord> cameras;
        std::vector<int> selected;
    };
    std::vector<camRecord> sameDirection = ring({0, 0, 0});
    // Only the distance changes, not the direction. The spread stays 0, and a threshold of 0 must
    // keep all three cameras.
    sameDirection[1].centre = Point3d{0, 0, 20};
    // With theta 7.2, the angles 0, 5, 10, 15, 40 keep 0, skip 5, keep 10, skip 15 because it is 5
    // from 10, and keep 40. In 0, 3, 8, 12, 40 the camera at 8 is kept, and that rules out 12.
    const Case cases[] = {
        {"one camera", ring({0}), {0}},
        {"all at one direction: theta 0", sameDirection, {0, 1, 2}},
        // n = 5, spread 40 degrees: theta = 40 * 0.9 / 5 = 7.2 degrees.
        {"a ring of 10 degree steps", ring({0, 10, 20, 30, 40}), {0, 1, 2, 3, 4}},
        {"close cameras are left out", ring({0, 5, 10, 15, 40}), {0, 2, 4}},
        {"the order decides", ring({0, 3, 8, 12, 40}), {0, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectCameras(c.cameras), c.selected);
    }
    // An empty list has to give an empty selection, although there is no spread or count to form
    // theta from.
    EXPECT_TRUE(selectCameras({}).empty());
}

TEST_F(DepthPartsTest, CoarsePointsComeFromBpDataOrTheFirstInliers) {
    sliceData slice;
    for (int k = 0; k < 10; ++k) slice.GlobRes.push_back(Point3d{double(k), 0, 0});
    std::vector<Point3d> points = takeCoarsePoints(slice, 0.25f);
    ASSERT_EQ(points.size(), 3u) << "k < 2.5";
    EXPECT_EQ(points[2].x, 2.0);

    // Once bpData holds points it takes precedence over GlobRes, and the fraction no longer
    // applies: both points come back, not a quarter of them.
    slice.bpData = {Point3d{1, 2, 3}, Point3d{4, 5, 6}};
    slice.bpDataColor = {Point3d{255, 255, 0}, Point3d{255, 255, 0}};
    points = takeCoarsePoints(slice, 0.25f);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].z, 6.0);
    // Taking the points also empties both lists, so the caller holds the only copy and the colours
    // cannot outlast their points.
    EXPECT_TRUE(slice.bpData.empty());
    EXPECT_TRUE(slice.bpDataColor.empty());
}

TEST_F(DepthPartsTest, TrianglesNearTheMiddleCameraAreDropped) {
    const camRecord middle = cameraLookingAt(0, Point3d{0, 0, 5}, Point3d{}, 64, 48, 40.0f);
    sliceData slice;
    slice.cid = {middle};
    slice.fov = 40.0;
    const Matrix<double> M = sliceProjection(slice, middle);
    // A grid of points on z = 0 and one just in front of the camera.
    std::vector<Point3d> points;
    // All grid points have z 0, which lets the last check recognise the near point by its height
    // alone.
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) points.push_back(Point3d{x * 0.5, y * 0.4, 0.0});
    const std::vector<Point3f> far = coarseTriangles(points, M, middle.centre, 12345);
    // The result is a flat list with three vertices per triangle; 4 x 4 cells with two triangles
    // each make 32.
    EXPECT_GE(far.size(), 3u * 32u) << "a 5 x 5 grid has at least 32 triangles";
    // This point is about 0.05 from the camera centre at z 5. Triangles that use it are dropped,
    // which leaves a gap in the grid and a shorter list than before.
    points.push_back(Point3d{0.01, 0.02, 4.95});
    const std::vector<Point3f> near = coarseTriangles(points, M, middle.centre, 12345);
    EXPECT_LT(near.size(), far.size());
    for (const Point3f& v : near) EXPECT_LT(v.z, 1.0f) << "no triangle keeps the near point";
}

TEST_F(DepthPartsTest, BestCandidatesKeepTiesLowAndTheLastChannelIsTheSurface) {
    DepthCandidates d = depthCandidates(10, 4, 1, 0.1f);
    // N and T are cut down to fit the two small arrays below, while X and delta keep their
    // computed values. The expected depth reads them from the same d.
    d.N = 8;
    d.T = 2;
    DepthMaps maps(2, 1);
    // Pixel 0: candidates 2 and 5 tie at 3; pixel 1: all sums 0 or below.
    const float texture0[8] = {1, 2, 3, 0, 0, -1, 0, 0};
    const float texture1[8] = {0, 3, 1, 7.5f, -2, 0, -3, 9.25f};
    // Each texture holds four candidates per pixel, so the candidate number is 4 times the texture
    // number plus the channel. The textures go in by ascending number, and the 3 of candidate 5
    // only equals the 3 of candidate 2, so the lower number stays.
    takeCandidateSums(texture0, 0, d, maps);
    takeCandidateSums(texture1, 1, d, maps);
    EXPECT_EQ(maps.J.data[0], 2.0f);
    EXPECT_EQ(maps.S.data[0], 3.0f);
    EXPECT_EQ(maps.J.data[1], 0.0f);
    EXPECT_EQ(maps.S.data[1], 0.0f);
    // 7.5 is larger than every sum of this pixel, yet it must end up in D and not win as a score.
    EXPECT_EQ(maps.D.data[0], 7.5f);
    EXPECT_EQ(maps.D.data[1], 9.25f);

    // Turns the candidate numbers in J into depths in place, so J means something else from here
    // on. The threshold 2.5 lies between the scores 3 and 0, which keeps pixel 0 and clears pixel
    // 1.
    depthFromCandidates(d, 2.5f, maps);
    EXPECT_FLOAT_EQ(maps.J.data[0], static_cast<float>(d.delta * (d.X - 2.0) + 7.5));
    EXPECT_EQ(maps.J.data[1], 0.0f) << "below the score threshold";
    EXPECT_EQ(maps.D.data[1], 0.0f);
}

// The offsets are the centre and four each at the squared distances 1, 2 and 4, hence thirteen.
// The weight sum is about 4.03, and pixels pass while twice deprFact stays below it.
TEST_F(DepthPartsTest, TheSmoothingTakesThirteenOffsetsAtWidthTwo) {
    // ln(S + 1) 0.4 = 0.4 everywhere, one depth: the weight sum is
    // 0.4 (1 + 4 e^-1/8 + 4 e^-2/8 + 4 e^-4/8) for 13 offsets.
    const double expected =
        0.4 * (1 + 4 * std::exp(-0.125) + 4 * std::exp(-0.25) + 4 * std::exp(-0.5));
    DepthMaps maps(7, 7);
    // This score makes ln(S + 1) equal to 1, which leaves only the factor 0.4 in the weights.
    maps.S = static_cast<float>(M_E - 1.0);
    maps.J = 4.0f;
    maps.D = 3.0f;
    DepthKeys keys;
    keys.deprWidth = 2;
    // The two runs set the threshold a hundred-thousandth below and above the expected value. One
    // offset too many or too few would change one of the outcomes.
    keys.deprFact = static_cast<float>(expected / 2 * (1 - 1e-5));
    std::vector<SmoothedPixel> accepted = smoothDepths(maps, keys, 0.01f);
    EXPECT_EQ(accepted.size(), 9u) << "rows and columns 2 .. 4";
    ASSERT_FALSE(accepted.empty());
    EXPECT_EQ(accepted[0].row, 2);
    EXPECT_EQ(accepted[0].col, 2);
    EXPECT_NEAR(accepted[0].depth, 4.0, 1e-5);
    keys.deprFact = static_cast<float>(expected / 2 * (1 + 1e-5));
    EXPECT_TRUE(smoothDepths(maps, keys, 0.01f).empty());

    // Only this pixel drops out. Its neighbours still pass the tight threshold, so it goes on
    // adding its full weight to their sums.
    maps.D.at(3, 3) = 2.0f;
    keys.deprFact = static_cast<float>(expected / 2 * (1 - 1e-5));
    accepted = smoothDepths(maps, keys, 0.01f);
    EXPECT_EQ(accepted.size(), 8u) << "a surface distance of 2 or less is no centre";
    // A width of 4 needs four pixels on every side, but even the middle of a 7 x 7 map has only
    // three.
    keys.deprWidth = 4;
    EXPECT_TRUE(smoothDepths(maps, keys, 0.01f).empty()) << "nothing 4 inside a 7 x 7 map";
}

TEST_F(DepthPartsTest, AnEdgeAcrossTheDepthPullsLessThanItsDistance) {
    DepthMaps maps(9, 5);
    maps.S = 5.0f;
    maps.D = 3.0f;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 9; ++c) maps.J.at(r, c) = c < 4 ? 3.0f : 6.0f;
    DepthKeys keys;
    keys.deprWidth = 2;
    // The threshold is low because pixels beside the step get almost no weight from the other side
    // and would miss a stricter one.
    keys.deprFact = 0.01f;
    const std::vector<SmoothedPixel> accepted = smoothDepths(maps, keys, 0.01f);
    // With a margin of 2 a map of 9 x 5 leaves row 2 and columns 2 to 6, so entries 1 and 2 are
    // columns 3 and 4, on either side of the step.
    ASSERT_EQ(accepted.size(), 5u);
    EXPECT_NEAR(accepted[1].depth, 3.0, 1e-6) << "column 3: the step is 300 Delta away";
    EXPECT_NEAR(accepted[2].depth, 6.0, 1e-6);
}

TEST_F(DepthPartsTest, BackProjectedPointsLieOnTheViewingRayAtTheirDepth) {
    const camRecord middle =
        cameraLookingAt(0, Point3d{1.0, -2.0, 6.0}, Point3d{0.2, 0.1, 0}, 64, 48, 40.0f);
    // Each entry is row, column and depth. The second lies at the bottom left corner of the frame,
    // where a swap of row and column would show at once.
    const std::vector<SmoothedPixel> pixels = {{10, 20, 5.5}, {47, 0, 2.25}, {24, 32, 7.0}};
    std::vector<Point3d> points, colours;
    backProject(pixels, middle, nullptr, points, colours);
    ASSERT_EQ(points.size(), 3u);
    ASSERT_EQ(colours.size(), 3u);
    for (size_t k = 0; k < pixels.size(); ++k) {
        SCOPED_TRACE(k);
        const Point3d p = points[k];
        const Point3d d{p.x - middle.centre.x, p.y - middle.centre.y, p.z - middle.centre.z};
        // The depth is the distance from the camera centre along the viewing ray, not the z value
        // in the camera frame.
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), pixels[k].depth, 1e-9);
        const Point3d camera = transformPoint(middle.pose, p);
        EXPECT_LT(camera.z, 0.0) << "in front: the camera looks along -z";
        // Projects the point back with the camera's own pose and scale, which must return the
        // pixel it came from.
        EXPECT_NEAR(middle.cx + camera.x / -camera.z / middle.sx, pixels[k].col, 1e-3);
        EXPECT_NEAR(middle.cy + camera.y / -camera.z / middle.sy, pixels[k].row, 1e-3);
        EXPECT_EQ(colours[k].x, 255.0) << "white without a picture";
    }
}

TEST_F(DepthPartsTest, EdgeImagesAreRidgeFilteredAndFillOnlyThePictureOverlap) {
    // A dark left half and a light right half: the mid-range detector marks
    // the columns beside the step.
    const std::string small = recon_test::writePicture(
        "edge_small.jpg", 40, 30,
        [](int c, int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = c < 20 ? 20 : 230; });
    const std::string full = recon_test::writePicture(
        "edge_full.jpg", 64, 48,
        [](int c, int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = c < 32 ? 20 : 230; });
    // The order fixes the image numbers used below: 0 is the full picture, 1 the small one and 2 a
    // file that does not exist.
    imageStore& store =
        makeImageStore({full, small, testing::TempDir() + "edge_missing.jpg"}, 64, 48);
    std::vector<float> buffer;
    camRecord camera;
    capturedStdout([&] { fillEdgeBuffer(store, camera, 64, 48, buffer); });
    const PreparedImage* record = store.slot(0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(buffer.size(), 64u * 48u);
    for (int r = 0; r < 48; ++r) {
        for (int c = 0; c < 64; ++c) {
            // Edge values are scaled to 0 .. 1, and columns beyond the frame count as 0, so the
            // filter needs no special case at the borders.
            auto e = [&](int col) {
                return col < 0 || col >= 64 ? 0.0f : record->edges.at(r, col) / 255.0f;
            };
            // Half the edges two columns to each side are subtracted, so an even area of value v
            // gives v - 0.5 * 2v = 0 while a narrow ridge keeps its height.
            EXPECT_FLOAT_EQ(buffer[r * 64 + c], e(c) - 0.5f * (e(c - 2) + e(c + 2)))
                << r << ", " << c;
        }
    }
    // Makes sure the step produced an edge at all; on an empty edge image the loop above would
    // compare zeros with zeros.
    EXPECT_GT(record->edges.at(20, 31) + record->edges.at(20, 32), 0);

    camera.imageIndex = 1;
    capturedStdout([&] { fillEdgeBuffer(store, camera, 64, 48, buffer); });
    // The picture is 40 x 30, but the filter reaches two columns to the side, so columns 40 and 41
    // may still be nonzero and the check starts at 42.
    for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 64; ++c)
            if (r >= 30 || c >= 42) { EXPECT_EQ(buffer[r * 64 + c], 0.0f) << r << ", " << c; }

    camera.imageIndex = 2;
    testing::internal::CaptureStderr();
    const std::string out = capturedStdout([&] { fillEdgeBuffer(store, camera, 64, 48, buffer); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(out, "getPixelError"), 2) << "the text and its quoted form";
    EXPECT_EQ(countOf(out, " name"), 3) << "read twice, then once more";
    // The buffer still held image 1 before this call, so zeros show that a failed read clears it.
    for (float v : buffer) ASSERT_EQ(v, 0.0f);
    // Comes last because record and store refer to the image store that this releases.
    releaseImageStore();
}

}  // namespace
