// The picture module's helpers that no pass calls: float halving, the two
// line drawers (clipped), the segment counts and searches, the FAST strength
// map and the ray cosines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image_helpers.h"
#include "recon_builder.h"
#include "recon_test_support.h"

namespace {

using recon_test::capturedStdout;

// Bresenham one pixel per column as written in the books, unclipped, for
// lines inside the map.
std::vector<uint32_t> bookLine(int x0, int y0, int x1, int y1, int W, int H) {
    // Precondition: both ends lie inside the map, since nothing here clips. The map starts at 0
    // and the line is written as 7, the value the test passes to the drawer, so the two maps can
    // be compared whole.
    std::vector<uint32_t> map(static_cast<size_t>(W) * H, 0);
    // The loop below walks x upwards, so the ends trade places together when given right to left.
    // (18, 1) to (2, 10) becomes (2, 10) to (18, 1) and falls with step -1.
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int dx = x1 - x0, dy = std::abs(y1 - y0), step = y0 < y1 ? 1 : -1;
    // For (1, 2) to (17, 9), dx is 16, dy is 7 and error starts at 8. Column 1 leaves 1, column 2
    // leaves -6, so y moves to 3 for column 3 and error returns to 10. At most one step is taken
    // per column, so the lines must have dy <= dx.
    int error = dx / 2, y = y0;
    for (int x = x0; x <= x1; ++x) {
        map[static_cast<size_t>(y) * W + x] = 7;
        error -= dy;
        if (error < 0) {
            y += step;
            error += dx;
        }
    }
    return map;
}

// The odd last row and column are dropped, not averaged in: 3 x 5 becomes 1 x 2. The blocks give
// 12 / 4 = 3 and 20 / 4 = 5.
TEST(ImageHelpers, HalvingFloatsTakesTheMeanOfEachBlock) {
    Matrix<float> image(3, 5);
    for (int i = 0; i < 15; ++i) image.data[i] = static_cast<float>(i);
    halvePlaneFloat(image);
    ASSERT_EQ(image.rows, 1);
    ASSERT_EQ(image.cols, 2);
    EXPECT_FLOAT_EQ(image.at(0, 0), (0 + 1 + 5 + 6) * 0.25f);
    EXPECT_FLOAT_EQ(image.at(0, 1), (2 + 3 + 7 + 8) * 0.25f);
}

TEST(ImageHelpers, LinesStepOneColumnAtATimeAndStayInsideTheMap) {
    const int W = 20, H = 12;
    struct Case {
        const char* name;
        int x0, y0, x1, y1;
    };
    const Case inside[] = {{"shallow", 1, 2, 17, 9},
                           {"falling, ends swapped", 18, 1, 2, 10},
                           {"flat", 0, 5, 19, 5},
                           {"one point", 4, 4, 4, 4}};
    for (const Case& c : inside) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> map(static_cast<size_t>(W) * H, 0);
        drawLineStepX(c.x0, c.y0, c.x1, c.y1, map.data(), W, H, 7);
        EXPECT_EQ(map, bookLine(c.x0, c.y0, c.x1, c.y1, W, H));
    }
    // A line far beyond the map writes only its part inside, at once.
    std::vector<uint32_t> map(static_cast<size_t>(W) * H + 1, 0);
    // One element past the last pixel serves as a guard; a write just behind the map would replace
    // the 99.
    map.back() = 99;
    // The ends are 4000000000 columns apart, more than a 32-bit int holds, so the drawer must clip
    // without overflowing and without visiting each column. The second line then covers row 3 from
    // edge to edge, which is why exactly W pixels hold 5.
    drawLineStepX(-2000000000, -5, 2000000000, 30, map.data(), W, H, 7);
    drawLineStepX(-30, 3, 50, 3, map.data(), W, H, 5);
    EXPECT_EQ(map.back(), 99u);
    int written = 0;
    for (size_t i = 0; i + 1 < map.size(); ++i) written += map[i] == 5;
    EXPECT_EQ(written, W);
}

TEST(ImageHelpers, TheClippedDrawerNeedsBothEndsInside) {
    const int W = 16, H = 10;
    std::vector<uint32_t> map(static_cast<size_t>(W) * H, 0);
    drawLineClipped(-1, 2, 5, 5, map.data(), W, H, 3);
    drawLineClipped(2, 2, 15, 5, map.data(), W, H, 3) /* x = W - 1 is outside */;
    // Each line has one end outside, so neither may leave even its inner part.
    for (uint32_t v : map) ASSERT_EQ(v, 0u);
    // This line spans 7 rows but 2 columns, so it must step along y: rows 1 to 8 give 8 pixels.
    drawLineClipped(3, 1, 5, 8, map.data(), W, H, 3);
    int count = 0;
    for (int y = 0; y < H; ++y) {
        int inRow = 0;
        for (int x = 0; x < W; ++x) inRow += map[y * W + x] == 3;
        EXPECT_EQ(inRow, y >= 1 && y <= 8 ? 1 : 0) << "one pixel per row of the steep line";
        count += inRow;
    }
    EXPECT_EQ(count, 8);
    EXPECT_EQ(map[1 * W + 3], 3u);
    EXPECT_EQ(map[8 * W + 5], 3u);
}

TEST(ImageHelpers, SegmentsCountLowSamplesAndFindTheNearestPoint) {
    const int W = 24, H = 16;
    // A map of width / 2 x height / 2: low (0) left of column 6, high after.
    std::vector<float> map(static_cast<size_t>(W / 2) * (H / 2), 0.0f);
    for (int y = 0; y < H / 2; ++y)
        for (int x = 6; x < W / 2; ++x) map[y * (W / 2) + x] = 10.0f;
    // From (2, 8) to (22, 8) at scale 2: samples x = 1 .. 10 of row 4; x = 1
    // .. 9 lie inside, x = 1 .. 4 have low neighbours at (x + 1, y).
    EXPECT_EQ(countAlongSegment(2, 8, 22, 8, map.data(), W, H, 2, 5.0f), 4);
    // Scale 0 counts nothing, although the same segment crosses low samples.
    EXPECT_EQ(countAlongSegment(2, 8, 22, 8, map.data(), W, H, 0, 5.0f), 0);

    // Each pixel stores its own coordinates as its point, with Z = 0, so distances in space can be
    // checked by hand.
    std::vector<float> X(static_cast<size_t>(W) * H), Y(X.size()), Z(X.size(), 0.0f);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            X[y * W + x] = static_cast<float>(x);
            Y[y * W + x] = static_cast<float>(y);
        }
    }
    float distance = 0.0f;
    // The line rises one row per two columns and passes through (9, 7). From there the target is
    // 0.2 away in x and 1 in z, giving sqrt(1.04).
    const Point2f best = nearestPointAlongLine(1, 3, 21, 13, X.data(), Y.data(), Z.data(), W, H,
                                               9.2f, 7.0f, 1.0f, distance);
    EXPECT_EQ(best.x, 9.0f);
    EXPECT_EQ(best.y, 7.0f);
    EXPECT_NEAR(distance, std::sqrt(0.04f + 1.0f), 1e-5);
    const Point2f none = nearestPointAlongLine(-40, -40, -30, -30, X.data(), Y.data(), Z.data(), W,
                                               H, 0, 0, 0, distance);
    EXPECT_EQ(none.x, -40.0f) << "no sample inside: the start";
    EXPECT_FLOAT_EQ(distance, 1e8f);
}

TEST(ImageHelpers, TheStrengthMapHoldsRootScoresAtTheCorners) {
    // A bright 12 x 12 square on a black ground has four corners, hence the lower limit of 4 on
    // the count below.
    Matrix<float> image(32, 32);
    for (int r = 10; r < 22; ++r)
        for (int c = 10; c < 22; ++c) image.at(r, c) = 200.0f;
    Matrix<float> strength;
    capturedStdout([&] { fastStrengthMap(image, strength, 40); });
    ASSERT_EQ(strength.rows, 32);
    ASSERT_EQ(strength.cols, 32);
    int corners = 0;
    for (int i = 0; i < strength.getSize(); ++i) {
        if (strength.data[i] == 0.0f) continue;
        ++corners;
        EXPECT_GE(strength.data[i], std::sqrt(40.0f));
    }
    EXPECT_GE(corners, 4);
    // The sum accepts a response on the corner pixel or one pixel further in along the diagonal.
    EXPECT_GT(strength.at(10, 10) + strength.at(11, 11), 0.0f) << "at the square's corner";
}

TEST(ImageHelpers, RayCosinesOfThreeImagePoints) {
    const camRecord camera =
        recon_build::cameraLookingAt(0, Point3d{0, 0, 5}, Point3d{}, 64, 48, 40.0f);
    double cosines[3];
    bool positive = false;
    const Point2f centre{camera.cx, camera.cy};
    // Three equal rays enclose no angle, so each cosine is 1. The orientation flag is not checked
    // for this degenerate case.
    rayCosines(camera, centre, centre, centre, cosines, positive);
    for (double c : cosines) EXPECT_NEAR(c, 1.0, 1e-12);
    const Point2f right{camera.cx + 20, camera.cy}, up{camera.cx, camera.cy + 20};
    rayCosines(camera, centre, right, up, cosines, positive);
    // A shift of 20 pixels from the centre turns the ray by atan(20 * sx). Index 2 holds the
    // cosine between the first and second point, index 1 between the first and third.
    const double a = std::atan(20 * camera.sx);
    EXPECT_NEAR(cosines[2], std::cos(a), 1e-6) << "centre and right";
    EXPECT_NEAR(cosines[1], std::cos(std::atan(20 * camera.sy)), 1e-6);
    // The test fixes that the flag flips, not which order counts as positive.
    const bool first = positive;
    rayCosines(camera, right, centre, up, cosines, positive);
    EXPECT_NE(positive, first) << "swapping two rays turns the orientation";
}

}  // namespace
