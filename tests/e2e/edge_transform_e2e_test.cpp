// ccanny7 and ccanny5old run by the built `run` on numbered JPEG frames of a synthetic
// textured plane facing the camera, moved sideways or rolled a little each
// frame: "transform" in frame pixels against the known motion.
#include <gtest/gtest.h>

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

// Takes the data records in order as frames 0, 1, 2 and so on, and compares the upper two rows of
// each 3 x 3 "transform" with the true motion to the frame before. The pointers kept in data point
// into records, which must outlive the call.
void expect_transforms(const std::vector<psv>& records, const edge_scenes::EdgeSequence& s,
                       double translationTolerance) {
    std::vector<const psv*> data;
    for (const psv& r : records) {
        if (r["eventType"].rInt() == 1002) data.push_back(&r);
    }
    // Checked first and fatally, since the lines below index data by frame number.
    ASSERT_EQ(data.size(), s.frames.size());
    // The first frame has no predecessor, so it must carry no transform.
    EXPECT_FALSE(data[0]->isFound("transform"));
    for (size_t k = 1; k < s.frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const cArray& t = data[k]->operator[]("transform").rCa();
        ASSERT_EQ(t.dx, 3);
        ASSERT_EQ(t.dy, 3);
        const float* T = reinterpret_cast<const float*>(t.data);
        const scene::Homography& truth = s.toPrevious[k];
        for (int r = 0; r < 2; ++r) {
            // T is stored row by row: for r = 1 the linear part is T[3] and T[4], and the
            // translation is T[5]. The linear part has a fixed tolerance, while that of the
            // translation depends on the step.
            for (int col = 0; col < 2; ++col) EXPECT_NEAR(T[r * 3 + col], truth.h[r][col], 0.02);
            EXPECT_NEAR(T[r * 3 + 2], truth.h[r][2], translationTolerance);
        }
    }
}

}  // namespace

TEST(EdgeTransformThroughRun, TransformsOfMovedAndRolledPlanes) {
    struct Step {
        const char* configuration;
        // A null pointer leaves the printed output unchecked.
        const char* unicWord;  // printed once a frame from the second on
        double translationTolerance;
    } steps[] = {{"pixworks_canny7.txt", " unic\n", 0.5}, {"pixworks_canny5old.txt", nullptr, 2.0}};
    struct Motion {
        const char* name;
        double shift, roll;
    } motions[] = {{"moved", 8.0, 0.0}, {"rolled", 0.0, 2.0}};
    for (const Step& step : steps) {
        for (const Motion& m : motions) {
            SCOPED_TRACE(std::string(step.configuration) + " " + m.name);
            const edge_scenes::EdgeSequence s = edge_scenes::render(640, 480, kFrames, m.shift, m.roll);
            RunDirectory dir("edge_transform");
            write_frames(dir, s);
            dir.write("chain.txt", configuration(step.configuration));
            RunResult result = dir.run("-c chain.txt -out edges.rec");
            ASSERT_EQ(result.status, 0) << result.out << result.err;
            if (step.unicWord) {
                // Four frames make three pairs of neighbours, so the word must appear exactly
                // three times.
                EXPECT_EQ(count_of(result.out, step.unicWord), kFrames - 1) << result.out;
            }
            expect_transforms(dir.records("edges.rec"), s, step.translationTolerance);
        }
    }
}
