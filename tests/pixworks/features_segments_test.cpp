/*
 * Tests the detection of line-like points in a band-pass image and the two functions that turn a
 * source image into a map of marks. findSegmentPoints is checked directly on small synthetic
 * patches, where the pixel counts in the disc around a centre are known. extractSegments and
 * extractSegmentCentroids are checked through both their outputs, the destination map and the
 * count printed to stdout. That printed text is compared literally, so its column width is part of
 * what the tests fix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "segments.h"

namespace {

// The 29 disc offsets (dx² + dy² <= 9) without the centre.
std::vector<std::pair<int, int>> discRing() {
    // Offsets come row by row from the top, 28 in all; patch hands out signs in this order, so
    // changing it changes the patterns.
    std::vector<std::pair<int, int>> offsets;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            if (dx * dx + dy * dy <= 9 && (dx || dy)) offsets.emplace_back(dx, dy);
    return offsets;
}

// A 13 x 13 band-pass patch: centre (6, 6) of value `centre`; of the other
// disc pixels, `own` - 1 get the centre's sign and `other` the opposite one.
Matrix<float> patch(float centre, int own, int other, float magnitude = 1.0f) {
    // The constructor takes (rows, columns), while operator() takes (x, y). Since own counts the
    // centre, own + other may be at most 29; with 12 and 16, 11 + 16 = 27 ring pixels are set and
    // one is left over.
    Matrix<float> image(13, 13);
    image(6, 6) = centre;
    const float sign = centre < 0 ? -1.0f : 1.0f;
    int k = 0;
    for (auto [dx, dy] : discRing()) {
        if (k < own - 1)
            image(6 + dx, 6 + dy) = sign * magnitude;
        else if (k < own - 1 + other)
            image(6 + dx, 6 + dy) = -sign * magnitude;
        ++k;
    }
    return image;
}

// The cases sit on both sides of each limit: 4 to 12 pixels of the centre's sign pass, as do 16 or
// more of the opposite sign, with magnitudes counted from 0.3. The score is the difference of the
// two counts, for example 25 - 4 = 21.
TEST(SegmentPoints, CountRulesOfTheDisc) {
    const float nearest03 = 0.3f;  // above 0.3 in double precision
    struct Case {
        const char* name;
        Matrix<float> bandPass;
        bool point;
        float score;
    } cases[] = {
        {"own 12, other 16", patch(1.0f, 12, 16), true, 4},
        {"own 12, other 17, negative centre", patch(-1.0f, 12, 17), true, 5},
        {"own 13, other 16", patch(1.0f, 13, 16), false, 0},
        {"own 12, other 15", patch(1.0f, 12, 15), false, 0},
        {"own 4, other 25", patch(1.0f, 4, 25), true, 21},
        {"own 3, other 16", patch(1.0f, 3, 16), false, 0},
        {"centre and disc at the float nearest 0.3", patch(nearest03, 12, 16, nearest03), true, 4},
        {"disc just below 0.3", patch(1.0f, 12, 16, 0.2999f), false, 0},
        {"centre just below 0.3", patch(0.2999f, 12, 16), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SegmentPoint> points = findSegmentPoints(c.bandPass);
        if (!c.point) {
            EXPECT_TRUE(points.empty());
            continue;
        }
        // Fatal, since points[0] is read next.
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].x, 6.0f);
        EXPECT_EQ(points[0].y, 6.0f);
        EXPECT_EQ(points[0].score, c.score);
    }
}

TEST(SegmentPoints, NoneWithinThreePixelsOfTheBorderOrInSmallImages) {
    Matrix<float> image(7, 13);
    image = -1.0f;
    // Seen from each scanned pixel, the line fills the disc's middle row: 7 pixels of its own sign
    // and 22 opposite, within the limits.
    for (int x = 0; x < 13; ++x) image(x, 3) = 1.0f;  // a line through the only scanned row
    EXPECT_EQ(findSegmentPoints(image).size(), 7u);   // columns 3 .. 9
    for (auto [rows, cols] : {std::pair{6, 13}, std::pair{13, 6}}) {
        Matrix<float> small(rows, cols);
        small = 1.0f;
        EXPECT_TRUE(findSegmentPoints(small).empty());
    }
}

// Captures what extractSegments prints. Googletest allows one stdout capture at a time, so each
// start must be paired with its GetCapturedStdout.
std::string run(const Matrix<float>& source, Matrix<float>& destination) {
    testing::internal::CaptureStdout();
    extractSegments(source, destination);
    return testing::internal::GetCapturedStdout();
}

TEST(ExtractSegments, ConstantImageGivesZeroMapAndCountZero) {
    Matrix<float> source(40, 50);
    source = 80.0f;
    // Deliberately a different size from the source, so the call has to reshape it to 40 x 50.
    Matrix<float> destination(3, 3);
    EXPECT_EQ(run(source, destination), "              0 segments.size()\n");
    ASSERT_EQ(destination.rows, 40);
    ASSERT_EQ(destination.cols, 50);
    EXPECT_EQ(destination.maxValue(), 0.0f);
    EXPECT_EQ(destination.minValue(), 0.0f);
}

TEST(ExtractSegments, BrightOnePixelLineGivesPointsAlongIt) {
    Matrix<float> source(40, 50);
    source = 10.0f;
    for (int x = 0; x < 50; ++x) source(x, 20) = 60.0f;
    Matrix<float> destination;
    const std::string printed = run(source, destination);
    // The count is right-aligned in 15 characters; stoi skips the leading blanks, and substr(15)
    // below starts just after the number.
    const int count = std::stoi(printed);
    EXPECT_GE(count, 30);
    EXPECT_EQ(printed.substr(15), " segments.size()\n");
    for (int x = 8; x < 42; ++x) {
        SCOPED_TRACE(x);
        EXPECT_GT(destination(x, 20), 0.0f);
    }
    // Rows 14 and 26 are six pixels from the line, which bounds how far its marks may spread.
    for (int y : {0, 5, 14, 26, 35}) EXPECT_EQ(destination(25, y), 0.0f);
}

TEST(ExtractSegments, SmallAndEmptySourcesGiveZeroMaps) {
    Matrix<float> narrow(20, 6);
    // Six columns are one fewer than the disc's width of seven, so no centre fits.
    for (int y = 0; y < 20; ++y) narrow(3, y) = 100.0f;
    Matrix<float> destination;
    EXPECT_EQ(run(narrow, destination), "              0 segments.size()\n");
    EXPECT_EQ(destination.maxValue(), 0.0f);
    // The destination still has the previous result's shape, so an empty source must shrink it to
    // nothing.
    Matrix<float> empty;
    EXPECT_EQ(run(empty, destination), "              0 segments.size()\n");
    EXPECT_EQ(destination.getSize(), 0);
}

TEST(ExtractSegmentCentroids, MarksTheCentroidOfAContrastRegion) {
    Matrix<float> source(40, 40);
    source = 0.0f;
    for (int y = 15; y < 20; ++y)
        for (int x = 10; x < 14; ++x) source(x, y) = 100.0f;  // 20 pixels, centroid (11.5, 17)
    // The centroid's x of 11.5 is cut to 11. One box pass spreads a mark as 1 1 1 along an axis
    // and two as 1 2 3 2 1, so the centre keeps 3/9 per axis, 9/81 in all, about 4.44 of 40.
    Matrix<float> destination;
    testing::internal::CaptureStdout();
    extractSegmentCentroids(source, destination);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(destination.rows, 40);
    ASSERT_EQ(destination.cols, 40);
    // The bright block is one region; its dark surround splits into others.
    EXPECT_NE(printed, "              0 segments.size()\n");
    // Two box passes of 40 at (11, 17): the centre holds 40 × 9 / 81.
    EXPECT_NEAR(destination(11, 17), 40.0f * 9 / 81, 1e-4);
    // Reuses the marked destination, so the zero maximum also shows that old marks are cleared.
    Matrix<float> flat(40, 40);
    flat = 5.0f;
    testing::internal::CaptureStdout();
    extractSegmentCentroids(flat, destination);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "              0 segments.size()\n");
    EXPECT_EQ(destination.maxValue(), 0.0f);
}

}  // namespace
