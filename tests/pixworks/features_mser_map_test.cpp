/*
 * Checks the map that mserFeatureMap makes from a frame of shorts, and the accuracy of fastAtan2.
 * The map tests draw a flat frame, put one block of another grey level into it and pass it to the
 * function, mostly through runMap, which keeps both the map and the text printed by the call. That
 * text holds the region count of the dark pass and then of the bright pass, while expectMarks
 * compares the map element by element. Capturing redirects stdout for the whole process, so
 * captures must not overlap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "fast_atan2.h"
#include "mser_feature_map.h"

namespace {

Matrix<short> uniformFrame(int width, int height, short value) {
    // The constructor takes rows before columns, while the call operator takes x before y.
    Matrix<short> frame(height, width);
    frame = value;
    return frame;
}

void fillBlock(Matrix<short>& frame, int x0, int y0, int bw, int bh, short value) {
    for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x) frame(x, y) = value;
}

std::string countLines(int dark, int bright) {
    // A line takes 31 characters as long as its number fits the 15 columns, so two lines and the
    // closing null need 63 of the 64 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%15d regions.size()\n%15d regions.size()\n", dark, bright);
    return text;
}

struct MapRun {
    Matrix<float> map;
    std::string printed;
};

MapRun runMap(const Matrix<short>& frame, const MserMapParameters& parameters = cornerStepMserMap) {
    MapRun run;
    testing::internal::CaptureStdout();
    mserFeatureMap(frame, run.map, parameters);
    run.printed = testing::internal::GetCapturedStdout();
    return run;
}

// Every element is 0 except the listed ones.
void expectMarks(const Matrix<float>& map, int cx, int cy, float centre) {
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x) {
            // A distance of 1 in |dx| + |dy| picks the four direct neighbours: with a centre of 12
            // they hold 6, and the diagonal elements stay 0.
            float expected = 0.0f;
            if (x == cx && y == cy)
                expected = centre;
            else if (std::abs(x - cx) + std::abs(y - cy) == 1)
                expected = centre * 0.5f;
            // ASSERT leaves just this helper, so a bad map gives one message and the caller goes
            // on with its next case.
            ASSERT_EQ(map(x, y), expected) << "at " << x << ", " << y;
        }
}

TEST(MserFeatureMap, DarkBlockMarksItsCentreWithTwelveAndSix) {
    struct Case {
        const char* name;
        int cx, cy;
    } cases[] = {{"centre", 320, 240},
                 {"column 3", 3, 100},
                 {"column width - 3", 637, 100},
                 {"row 3", 200, 3},
                 {"row height - 3", 200, 477}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<short> frame = uniformFrame(640, 480, 100);
        // Starting one pixel before the centre gives the 3 x 3 block a whole-number centroid; for
        // column 3 it covers columns 2 to 4.
        fillBlock(frame, c.cx - 1, c.cy - 1, 3, 3, 98);
        const MapRun run = runMap(frame);
        EXPECT_EQ(run.printed, countLines(1, 0));
        ASSERT_EQ(run.map.cols, 640);
        ASSERT_EQ(run.map.rows, 480);
        expectMarks(run.map, c.cx, c.cy, 12.0f);
    }
}

TEST(MserFeatureMap, CentroidsWithinTwoPixelsOfTheBorderAreCountedButNotMarked) {
    // One pixel further out than columns 3 and 637, which do get a mark.
    for (int cx : {2, 638}) {
        SCOPED_TRACE(cx);
        Matrix<short> frame = uniformFrame(640, 480, 100);
        fillBlock(frame, cx - 1, 200, 3, 3, 90);
        const MapRun run = runMap(frame);
        EXPECT_EQ(run.printed, countLines(1, 0));
        EXPECT_EQ(run.map.maxValue(), 0.0f);
        EXPECT_EQ(run.map.minValue(), 0.0f);
    }
}

TEST(MserFeatureMap, EightPixelBlockIsFoundInA640x480Frame) {
    Matrix<short> frame = uniformFrame(640, 480, 100);
    fillBlock(frame, 100, 100, 2, 4, 90);
    const MapRun run = runMap(frame);
    EXPECT_EQ(run.printed, countLines(1, 0));
    EXPECT_EQ(run.map(100, 101), 12.0f);  // centroid (100.5, 101.5) truncated
}

TEST(MserFeatureMap, SamplesAreClampedToBytesInBothPasses) {
    // Above 255 reads as 255 (0 inverted), below 0 as 0 (255 inverted).
    struct Case {
        const char* name;
        // The inRange values are the same picture with the clamping already done, so 300 and -5
        // must give the output of 255 and 0.
        short background, block, inRangeBackground, inRangeBlock;
        int dark, bright;
    } cases[] = {
        {"dark block, clamped both ends", 300, -5, 255, 0, 1, 0},
        {"bright block above 255", 100, 400, 100, 255, 0, 1},
        {"dark block below 0 on a bright background", 180, -200, 180, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix<short> frame = uniformFrame(64, 48, c.background);
        fillBlock(frame, 30, 20, 3, 3, c.block);
        Matrix<short> inRange = uniformFrame(64, 48, c.inRangeBackground);
        fillBlock(inRange, 30, 20, 3, 3, c.inRangeBlock);
        const MapRun clamped = runMap(frame);
        const MapRun plain = runMap(inRange);
        EXPECT_EQ(clamped.printed, countLines(c.dark, c.bright));
        EXPECT_EQ(plain.printed, clamped.printed);
        expectMarks(clamped.map, 31, 21, 12.0f);
    }
}

TEST(MserFeatureMap, MapTakesTheInputShapeAndSmallFramesUseTheWholeFrameAsMaximum) {
    Matrix<short> frame = uniformFrame(20, 16, 100);  // 320 pixels: 1024 / n is above 1
    fillBlock(frame, 8, 6, 3, 3, 80);
    MapRun run;
    // A wrong shape beforehand shows that the call resizes the map itself.
    run.map.resize(3, 5);
    testing::internal::CaptureStdout();
    ASSERT_NO_THROW(mserFeatureMap(frame, run.map));
    run.printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.map.cols, 20);
    EXPECT_EQ(run.map.rows, 16);
    EXPECT_EQ(run.map(9, 7), 12.0f);
}

TEST(MserFeatureMap, EdgeFeatureParametersRunAndRefuseTooSmallFrames) {
    Matrix<short> frame = uniformFrame(64, 48, 100);
    fillBlock(frame, 30, 20, 3, 3, 80);
    const MapRun run = runMap(frame, edgeFeatureMserMap);
    EXPECT_EQ(run.printed, countLines(1, 0));
    EXPECT_EQ(run.map(31, 21), 12.0f);
    Matrix<float> map;
    // The refusal is thrown as a plain character pointer, so a handler for std::exception would
    // not catch it.
    EXPECT_THROW(mserFeatureMap(uniformFrame(8, 5, 0), map, edgeFeatureMserMap), const char*);
    EXPECT_THROW(mserFeatureMap(Matrix<short>(), map), const char*);
}

TEST(MserFeatureMap, TwoThreadsPrintWholeLines) {
    Matrix<short> frame = uniformFrame(64, 48, 100);
    fillBlock(frame, 30, 20, 3, 3, 80);
    std::mutex mutex;
    std::condition_variable started;
    bool go = false;
    auto worker = [&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate covers a notify that comes before this thread waits: go is then
            // already true and the wait returns at once.
            started.wait(lock, [&] { return go; });
        }
        Matrix<float> map;
        // The lock is released by now, so the two threads can print at the same time; holding it
        // would run the loops one after the other.
        for (int i = 0; i < 50; ++i) mserFeatureMap(frame, map);
    };
    // The capture starts before the threads and is read after both joins, so it holds the complete
    // output.
    testing::internal::CaptureStdout();
    std::thread a(worker), b(worker);
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    started.notify_all();
    a.join();
    b.join();
    std::istringstream printed(testing::internal::GetCapturedStdout());
    int lines = 0;
    for (std::string line; std::getline(printed, line); ++lines)
        ASSERT_TRUE(line == "              1 regions.size()" ||
                    line == "              0 regions.size()")
            << line;
    // 2 threads x 50 calls x 2 lines.
    EXPECT_EQ(lines, 200);
}

TEST(FastAtan2, KnownValues) {
    const float pi = 3.14159265f;
    struct Case {
        // Two results differ from std::atan2: (0, 0) gives pi / 2 instead of 0, and a y of -0 with
        // a negative x gives pi instead of -pi.
        float y, x, expected;
    } cases[] = {{0, 1, 0},   {1, 0, pi / 2},  {0, 0, pi / 2},
                 {0, -1, pi}, {-0.0f, -1, pi}, {-1, 0, -pi / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + ", " + std::to_string(c.x));
        EXPECT_NEAR(fastAtan2(c.y, c.x), c.expected, 1e-6);
    }
}

TEST(FastAtan2, WithinTheStatedErrorOverAGridOfAngles) {
    double worst = 0;
    for (int i = -1800; i < 1800; ++i) {
        const double angle = i * M_PI / 1800;
        for (double radius : {0.01, 1.0, 300.0}) {
            const float y = static_cast<float>(radius * std::sin(angle));
            const float x = static_cast<float>(radius * std::cos(angle));
            // The exact angle is taken from the rounded floats, so the rounding of sine and cosine
            // is not counted as an error of fastAtan2.
            double error = std::fabs(fastAtan2(y, x) - std::atan2(double(y), double(x)));
            error = std::min(error, 2 * M_PI - error);  // -pi and pi are one angle
            worst = std::max(worst, error);
            ASSERT_LE(std::fabs(fastAtan2(y, x)), M_PI + 1e-6);
        }
    }
    EXPECT_LE(worst, 0.072);
    EXPECT_GT(worst, 0.05);  // an approximation, not atan2 itself
}

}  // namespace
