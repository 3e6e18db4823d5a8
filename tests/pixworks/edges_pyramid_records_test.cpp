// The pyramid records of ccanny7 and ccanny5old: level sizes, the levels
// that are described, and the estimator settings of ccanny7.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Canny5EdgeRecord.h"
#include "Canny7EdgeRecord.h"

namespace {

// Makes blocks of 4 x 4 equal samples, each 0x8000 plus a byte taken from a hash of the block's
// position. The unsigned products wrap by definition, so a given size yields the same frame on
// every run.
std::vector<uint16_t> texturedFrame(int width, int height) {
    std::vector<uint16_t> samples(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned h = (unsigned(x / 4) * 2654435761u) ^ (unsigned(y / 4) * 40503u);
            samples[size_t(y) * width + x] = uint16_t(0x8000 + ((h >> 9) & 0xFF));
        }
    return samples;
}

}  // namespace

TEST(Canny7EdgeRecord, FrameSizeAndLevelOneWithTheFeaturesAndEstimatorOfLevelOne) {
    struct Case {
        int width, height;
        int radius;
    } cases[] = {{1280, 720, 10}, {640, 480, 5}, {200, 100, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::vector<uint16_t> samples = texturedFrame(c.width, c.height);
        Canny7EdgeRecord record;
        buildEdgeRecord7(record, c.width, c.height, samples.data(), false);
        EXPECT_FALSE(record.featureImages[0]);
        EXPECT_FALSE(record.estimators[0]);
        EXPECT_EQ(record.width, c.width);
        EXPECT_EQ(record.height, c.height);
        EXPECT_EQ(record.levels[0].getSize(), 0);  // nothing reads the converted frame
        EXPECT_EQ(record.levels[1].cols, c.width >> 1);
        EXPECT_EQ(record.levels[1].rows, c.height >> 1);
        // These two are asserted, not just expected, because the lines below dereference them.
        ASSERT_TRUE(record.featureImages[1]);
        ASSERT_TRUE(record.estimators[1]);
        EXPECT_EQ(record.featureImages[1]->width, c.width >> 1);
        // The bound is four features per column of level 1: 4 * 640 = 2560 for the frame 1280
        // wide.
        EXPECT_LE(record.featureImages[1]->features.size(), size_t(4 * (c.width >> 1)));
        EXPECT_FALSE(record.featureImages[1]->features.empty());
        EXPECT_EQ(record.estimators[1]->RDIST, c.radius);
        EXPECT_EQ(record.estimators[1]->cellSize, 2 * c.radius);
        EXPECT_EQ(record.estimators[1]->width, c.width >> 1);
    }
}

TEST(Canny5EdgeRecord, EightLevelsDescribedFromTwoOn) {
    const std::vector<uint16_t> samples = texturedFrame(640, 480);
    Canny5EdgeRecord record;
    buildEdgeRecord5(record, 640, 480, samples.data(), false);
    // Each side is half the one before, rounded down, so 15 rows become 7 and then 3.
    const int rows[8] = {480, 240, 120, 60, 30, 15, 7, 3};
    const int cols[8] = {640, 320, 160, 80, 40, 20, 10, 5};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(record.levels[k].rows, rows[k]);
        EXPECT_EQ(record.levels[k].cols, cols[k]);
        // Levels 0 and 1 have a size but no level data, so levelData may be dereferenced from
        // index 2 on.
        EXPECT_EQ(bool(record.levelData[k]), k >= 2);
    }
    const Canny5Level& two = *record.levelData[2];
    EXPECT_EQ(two.centreX, 80.0f);
    EXPECT_EQ(two.centreY, 60.0f);
    EXPECT_FALSE(two.points.empty());
    for (const Canny5Point& p : two.points) {
        // Points keep three pixels clear of every border: on this 160 x 120 level x runs from 3 to
        // 156 and y from 3 to 116.
        EXPECT_TRUE(p.x >= 3 && p.x <= 160 - 4 && p.y >= 3 && p.y <= 120 - 4) << p.x << "," << p.y;
    }
    float largest = 0.0f;
    for (float b : two.orientationHistogram->bins) largest = std::max(largest, b);
    EXPECT_FLOAT_EQ(largest, 1.0f);
    // The last level is 5 columns by 3 rows. With the margin checked above, x would have to be at
    // least 3 and at most 5 - 4 = 1, so no point fits. The histogram still exists, with a vote
    // count of 1 and empty bins.
    const Canny5Level& seven = *record.levelData[7];
    EXPECT_TRUE(seven.points.empty());
    EXPECT_EQ(seven.orientationHistogram->votes, 1);
    for (float b : seven.orientationHistogram->bins) EXPECT_EQ(b, 0.0f);
}
