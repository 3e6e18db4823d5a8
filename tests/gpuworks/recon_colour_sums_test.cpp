// The CPU side of the mesh colouring: the per-triangle sums of a drawing,
// the neighbour fill, the picture buffers and the pose check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colour_sums.h"
#include "image_store.h"
#include "pose_matrices.h"
#include "recon_builder.h"
#include "recon_image_test_support.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;
using recon_test::countOf;
using recon_test::ReconState;

// RGBA pixels: `count` of colour c drawn for triangle t.
void draw(std::vector<float>& pixels, int count, float t, Point3d c) {
    for (int i = 0; i < count; ++i) {
        // The fourth float carries the triangle number, not an opacity, so every pixel names the
        // triangle it belongs to.
        pixels.insert(pixels.end(), {static_cast<float>(c.x), static_cast<float>(c.y),
                                     static_cast<float>(c.z), t});
    }
}

void expectColour(const Point3d& got, Point3d want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.z, want.z, 1e-9);
}

// The mean is taken over pixels, not over cameras: (10 x 100 + 30 x 200) / 40 = 175, where the
// mean of the two camera means would be 150.
TEST(MeshColourSums, TrianglesTakeTheMeanOfTheirPixelsOverCameras) {
    TriangleColourSums sums(3);
    std::vector<float> first, second;
    draw(first, 10, 1.0f, {100, 50, 0});
    draw(first, 7, kUncoveredAlpha, {9, 9, 9});
    draw(second, 30, 1.0f, {200, 50, 0});
    // The count is in pixels, hence the division by four floats. Both calls add to the same sums,
    // which is how several cameras are combined.
    accumulateDrawing(first.data(), static_cast<int>(first.size() / 4), sums);
    accumulateDrawing(second.data(), static_cast<int>(second.size() / 4), sums);
    EXPECT_EQ(sums.counts[1], 40);
    // The triangles share no vertex, so the neighbour fill cannot colour triangle 0 and it has to
    // stay black.
    const std::vector<TriangleIndex> triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    const std::vector<Point3d> colours = triangleColours(triangles, 9, sums);
    expectColour(colours[1], {175, 50, 0});
    expectColour(colours[0], {0, 0, 0});
    EXPECT_EQ(sums.counts[0], 0) << "background pixels never count for triangle 0";
}

TEST(MeshColourSums, AlphaRoundsToTheTriangleNumber) {
    struct Case {
        const char* name;
        float alpha;
        int triangle;
    };
    // 6.5 goes down to 6, so adding a half and cutting off would fail this case. 12 lies beyond
    // the 10 triangles and must be dropped before it is used as an index.
    const Case cases[] = {{"6.7 counts for 7", 6.7f, 7},
                          {"6.5 counts for 6", 6.5f, 6},
                          {"0 for the first", 0.0f, 0},
                          {"beyond the mesh", 12.0f, -1},
                          {"uncovered", kUncoveredAlpha, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleColourSums sums(10);
        std::vector<float> pixels;
        draw(pixels, 1, c.alpha, {1, 2, 3});
        accumulateDrawing(pixels.data(), 1, sums);
        for (int t = 0; t < 10; ++t) EXPECT_EQ(sums.counts[t], t == c.triangle ? 1 : 0) << t;
    }
}

TEST(MeshColourSums, UnseenTrianglesTakeTheSumsOfSeenNeighbours) {
    // Triangle 0 is seen (10 pixels of grey 100); 1 has its three vertices,
    // 2 one of them; 3 is apart.
    TriangleColourSums sums(4);
    std::vector<float> pixels;
    draw(pixels, 10, 0.0f, {100, 100, 100});
    accumulateDrawing(pixels.data(), 10, sums);
    // Triangle 1 has the vertices of triangle 0 in reverse order, so neighbours are found by
    // shared vertices whatever their order. Triangle 3 shares none and stays black.
    const std::vector<TriangleIndex> triangles = {{0, 1, 2}, {2, 1, 0}, {2, 3, 4}, {5, 6, 7}};
    const std::vector<Point3d> colours = triangleColours(triangles, 8, sums);
    expectColour(colours[0], {100, 100, 100});
    expectColour(colours[1], {100, 100, 100});
    expectColour(colours[2], {100, 100, 100});  // through vertex 2 only
    expectColour(colours[3], {0, 0, 0});

    // Sums, not means, are spread: a neighbour of two seen triangles weighs
    // them by their pixels; a filled triangle feeds no other.
    TriangleColourSums two(3);
    std::vector<float> more;
    draw(more, 10, 0.0f, {0, 0, 0});
    draw(more, 30, 1.0f, {200, 0, 0});
    accumulateDrawing(more.data(), 40, two);
    // Triangle 2 touches triangle 0 at vertex 2 and triangle 1 at vertex 5. The sums give (10 x 0
    // + 30 x 200) / 40 = 150; averaging the two means would give 100.
    const std::vector<Point3d> mixed = triangleColours({{0, 1, 2}, {3, 4, 5}, {2, 5, 6}}, 7, two);
    expectColour(mixed[2], {150, 0, 0});
}

TEST(MeshColourSums, OnlyPosesPassThePoseCheck) {
    struct Case {
        const char* name;
        double lastRow[4];
        bool pose;
    };
    // The last row has to be 0 0 0 1 as it stands: a matrix with 2 or 0.5 in the corner is
    // refused, not scaled to 1.
    const Case cases[] = {{"last row 0 0 0 1", {0, 0, 0, 1}, true},
                          {"last row 0 0 0 2", {0, 0, 0, 2}, false},
                          {"last row 0 0 0 0.5", {0, 0, 0, 0.5}, false},
                          {"a skewed last row", {0.01, 0, 0, 1}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An invertible upper 3 x 3 that is no rotation.
        Matrix<double> m(4, 4);
        const double upper[3][4] = {{2, 0.5, 0, 1}, {0, 1.5, 0.2, -2}, {0.3, 0, 1, 3}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) m.at(r, k) = upper[r][k];
        for (int k = 0; k < 4; ++k) m.at(3, k) = c.lastRow[k];
        EXPECT_EQ(isPose(m), c.pose);
    }
    // A matrix that is not 4 x 4 must be refused without a look at a fourth row, which it does not
    // have.
    EXPECT_FALSE(isPose(Matrix<double>(3, 3)));
}

TEST(MeshColourSums, PictureBuffersHoldTheOverlapAndNothingForAMissingPicture) {
    ReconState state(64, 48);
    const std::string small =
        recon_test::writePicture("colour_small.jpg", 40, 30, [](int, int, uint8_t rgb[3]) {
            rgb[0] = 200;
            rgb[1] = 100;
            rgb[2] = 20;
        });
    // The second path is never written, so loading picture 1 has to fail. The first is 40 x 30,
    // smaller than the 64 x 48 buffer on both sides.
    imageStore& store = makeImageStore({small, testing::TempDir() + "colour_missing.jpg"}, 64, 48);
    std::vector<float> rgba;
    bool readable = false;
    capturedStdout([&] { readable = fillPictureBuffer(store, 0, 64, 48, rgba); });
    ASSERT_TRUE(readable);
    ASSERT_EQ(rgba.size(), 64u * 48u * 4u);
    for (int r = 0; r < 48; ++r) {
        for (int c = 0; c < 64; ++c) {
            // The rows are as wide as the buffer, not the picture: row 1, column 2 is pixel 66 and
            // starts at float 264.
            const float* p = &rgba[(r * 64 + c) * 4];
            if (r < 30 && c < 40) {
                // JPEG is lossy, so the red value may be off by a few levels, while the alpha of a
                // covered pixel is exactly 1.
                EXPECT_NEAR(p[0], 200, 3) << r << ", " << c;
                EXPECT_EQ(p[3], 1.0f);
            } else {
                EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0.0f) << r << ", " << c;
            }
        }
    }
    testing::internal::CaptureStderr();
    // rgba still holds the first picture here, so the zeros expected below show that a failed load
    // clears the buffer and does not leave the old pixels.
    const std::string out =
        capturedStdout([&] { readable = fillPictureBuffer(store, 1, 64, 48, rgba); });
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(readable);
    EXPECT_EQ(countOf(out, "getPixelError"), 2);
    for (float v : rgba) ASSERT_EQ(v, 0.0f);
    // The store outlives this test unless it is released; the store reference must not be used
    // after this call.
    releaseImageStore();
}

}  // namespace
