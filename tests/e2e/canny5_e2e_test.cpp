// ccanny5 run by the built `run` on numbered JPEG frames of a synthetic
// textured plane facing the camera: moved sideways by 8 px a frame, and
// rolled by 2 degrees a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "edge_run_frames.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using namespace edge_runs;

namespace {

constexpr int kFrames = 4;

// The turn in radians held by the upper left 2 x 2 part. For a rotation times a scale s, the
// numerator is 2 s sin and the denominator 2 s cos, so the scale cancels. A plain atan is enough
// for turns below 90 degrees; 2 degrees is about 0.035.
double rotation(const scene::Homography& t) {
    return std::atan((t.h[1][0] - t.h[0][1]) / (t.h[0][0] + t.h[1][1]));
}

// The data records of a run over the frames of `s`: the first carries no
// estimate, every later one "transform" near the truth, "factor" above 0.3
// and "angle" the running sum of the true rotations.
void expect_estimates(const std::vector<psv>& records, const edge_scenes::EdgeSequence& s) {
    std::vector<const psv*> data;
    for (const psv& r : records) {
        if (r["eventType"].rInt() == 1002) data.push_back(&r);
    }
    ASSERT_EQ(data.size(), s.frames.size());
    for (const char* member : {"transform", "factor", "angle"})
        EXPECT_FALSE(data[0]->isFound(member)) << member;
    double sum = 0.0;
    for (size_t k = 1; k < s.frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const psv& item = *data[k];
        // The size must be certain before the raw read below, which addresses the elements row by
        // row as r * 3 + col.
        const cArray& t = item["transform"].rCa();
        ASSERT_EQ(t.dx, 3);
        ASSERT_EQ(t.dy, 3);
        const float* T = reinterpret_cast<const float*>(t.data);
        const scene::Homography& truth = s.toPrevious[k];
        // Only the first two rows are compared. Column 2 is the translation in pixels, hence its
        // wider tolerance of 0.5 against 0.01 for the other elements.
        for (int r = 0; r < 2; ++r) {
            for (int col = 0; col < 2; ++col) EXPECT_NEAR(T[r * 3 + col], truth.h[r][col], 0.01);
            EXPECT_NEAR(T[r * 3 + 2], truth.h[r][2], 0.5);
        }
        EXPECT_GT(item["factor"].rFloat(), 0.3f);
        sum += rotation(truth);
        // The tolerance grows with k because "angle" is a running sum that gathers the error of
        // each estimate. At frame 3 it is 0.012, against a sum of about 0.105 in size for three
        // rolls of 2 degrees.
        EXPECT_NEAR(item["angle"].rFloat(), sum, 0.004 * double(k));
    }
}

}  // namespace

TEST(Canny5ThroughRun, TransformFactorAndAngleOfMovedAndRolledPlanes) {
    struct Case {
        const char* name;
        int width, height;
        double shift, roll;
        // The second number follows from the width: log2(640) is about 9.32, and adding 0.5 and
        // truncating gives 9, while 1280 gives 10.
        const char* rlevLines;
    } cases[] = {
        {"640 x 480 moved", 640, 480, 8.0, 0.0,
         "              1 RLEV\n              9 int(log2(W)+0.5)\n"},
        {"640 x 480 rolled", 640, 480, 0.0, 2.0,
         "              1 RLEV\n              9 int(log2(W)+0.5)\n"},
        {"1280 x 720 moved", 1280, 720, 8.0, 0.0,
         "              2 RLEV\n             10 int(log2(W)+0.5)\n"},
        {"1280 x 720 rolled", 1280, 720, 0.0, 2.0,
         "              2 RLEV\n             10 int(log2(W)+0.5)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const edge_scenes::EdgeSequence s =
            edge_scenes::render(c.width, c.height, kFrames, c.shift, c.roll);
        RunDirectory dir("canny5");
        write_frames(dir, s);
        dir.write("chain.txt", configuration("pixworks_canny5.txt"));
        RunResult result = dir.run("-c chain.txt -out canny5.rec");
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(c.rlevLines), std::string::npos) << result.out;
        // An estimate needs a previous frame, so four frames give three "unic: " lines.
        EXPECT_EQ(count_of(result.out, "unic: "), kFrames - 1) << result.out;

        expect_estimates(dir.records("canny5.rec"), s);
    }
}

// Sends one moved sequence by two other routes, through two stages and through a recording, and
// holds both to the same truth as a direct run.
TEST(Canny5ThroughRun, AcrossTheRingAndOnAReplayedRecording) {
    const edge_scenes::EdgeSequence s = edge_scenes::render(640, 480, kFrames, 8.0, 0.0);
    RunDirectory dir("canny5_paths");
    write_frames(dir, s);
    for (const char* file : {"pixworks_canny5_two_stages.txt", "pixworks_canny5_record.txt",
                             "pixworks_canny5_replay.txt"}) {
        dir.write(file, configuration(file));
    }
    RunResult ring = dir.run("-c pixworks_canny5_two_stages.txt -out ring.rec");
    ASSERT_EQ(ring.status, 0) << ring.out << ring.err;
    {
        // The inner scope ends this trace before the later runs, whose failures would otherwise be
        // labelled "ring" as well.
        SCOPED_TRACE("ring");
        expect_estimates(dir.records("ring.rec"), s);
    }
    // The recording run comes first and its status is asserted, so that a failed recording is not
    // mistaken for a failure of the replay.
    RunResult recorded = dir.run("-c pixworks_canny5_record.txt -out frames.rec");
    ASSERT_EQ(recorded.status, 0) << recorded.out << recorded.err;
    RunResult replay = dir.run("-c pixworks_canny5_replay.txt -out canny5.rec");
    ASSERT_EQ(replay.status, 0) << replay.out << replay.err;
    SCOPED_TRACE("replay");
    expect_estimates(dir.records("canny5.rec"), s);
}
