// `run` with gpuworks on Mesa without a display: every stage's init makes the
// stage thread's own context; two stages run GPU work at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runner_harness.h"

using runner_harness::RunDirectory;
using runner_harness::RunResult;
using runner_harness::source_settings;
using runner_harness::stage_block;

namespace {

const std::string kSteps = TEST_STEPS_LIBRARY;
const std::string kGpuSteps = TEST_GPU_STEPS_LIBRARY;
const std::string kGpuworks = GPUWORKS_LIBRARY;
const std::string kPixworks = PIXWORKS_LIBRARY;
const int kFrames = 6, kWidth = 64, kHeight = 48;

// Resumes one character after each hit, so overlapping matches count separately.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A source stage whose frames reach the second GPU stage twice: directly and
// through the first GPU stage.
std::string two_gpu_stages() {
    // Both GPU stages use the same text: merge takes in the frames that arrive and gpucopy copies
    // and checks them.
    std::string gpuStage = stage_block({kGpuworks, kPixworks, kGpuSteps}, {"merge", "gpucopy"});
    return stage_block({kGpuworks, kPixworks, kSteps}, {"tsource"},
                       source_settings(kFrames, kWidth, kHeight) + "  int next1 = 1\n") +
           gpuStage + gpuStage;
}

class GpuworksEndToEnd : public ::testing::Test {
protected:
    // The child process inherits this environment, so `run` can't fall back on a display of the
    // machine that runs the test.
    void SetUp() override { unsetenv("DISPLAY"); }
};

}  // namespace

TEST_F(GpuworksEndToEnd, TwoStagesCopyOnTheirOwnContextsAtOnce) {
    RunDirectory dir("gpuworks");
    dir.write("chain.txt", two_gpu_stages());
    RunResult result = dir.run("-c chain.txt -out out.rec");
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // One line for each of the three stages: the source stage loads gpuworks too, though it has no
    // GPU step.
    EXPECT_EQ(count_of(result.err, "\n GPU=0x"), 3u) << result.err;
    EXPECT_EQ(count_of(result.err, "\n\ntid =0"), 3u) << result.err;
    EXPECT_NE(result.out.find("gpucopy exact 6 of 6\n"), std::string::npos) << result.out;
    // The second GPU stage gets 6 frames straight from the source and 6 more through the first,
    // hence 12, while the first reports 6.
    EXPECT_NE(result.out.find("gpucopy exact 12 of 12\n"), std::string::npos) << result.out;
    int frames = 0;
    for (psv& record : dir.records("out.rec")) frames += record["eventType"].rInt() == 1002 ? 1 : 0;
    // Both copies of each frame must reach the recording, so 2 * 6 = 12 records are expected.
    EXPECT_EQ(frames, 2 * kFrames);
}

TEST_F(GpuworksEndToEnd, UnusableEglFailsTheRunNamingTheCall) {
    RunDirectory dir("gpuworks_no_egl");
    // An empty directory: Mesa looks for its drivers where LIBGL_DRIVERS_PATH points and finds
    // none there.
    std::filesystem::create_directories(dir.path("no_drivers"));
    // The source step needs no GPU, so the failure must come from the library's init in the stage.
    dir.write("chain.txt", stage_block({kGpuworks, kSteps}, {"tsource"}, source_settings(2, 8, 6)));
    setenv("LIBGL_DRIVERS_PATH", dir.path("no_drivers").c_str(), 1);
    RunResult result = dir.run("-c chain.txt -out out.rec");
    // Removed as soon as the run is over, so that later runs from this process don't inherit it.
    unsetenv("LIBGL_DRIVERS_PATH");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // Both streams are searched, so the test does not depend on which of them carries the message.
    EXPECT_NE((result.out + result.err).find("eglInitialize failed"), std::string::npos)
        << result.out << result.err;
}
