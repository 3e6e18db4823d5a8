// The GPU fill steps with the no-GPU switch set: each header says so in one
// line, and frames pass as they came, without a pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GpuContext.h"
#include "fill_test_frames.h"
#include "fill_test_support.h"
#include "gfill.h"
#include "gfillmm.h"
#include "gfillms.h"
#include "gfillws.h"
#include "gl_test_hooks.h"
#include "gpu_switch.h"
#include "support/gl_context_fixture.h"

using fill_reference::YuyvFrame;

namespace {

// Shares one context among its tests. It is made with the GPU switched off and its own output is
// kept out of the test log.
class FillStepsWithoutGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prepare_gpu_test_process();
        // Must come before createGPU, so that the context is created with the switch already in
        // force.
        gpu::forceGpuSwitch(1);
        testing::internal::CaptureStdout();
        context = createGPU();
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() {
        testing::internal::CaptureStdout();
        destroyGPU(context);
        testing::internal::GetCapturedStdout();
    }
    static GpuContext* context;
};

// The definition that the static member declared in the class needs.
GpuContext* FillStepsWithoutGpu::context = nullptr;

}  // namespace

TEST_F(FillStepsWithoutGpu, FramesPassUnchangedAndEveryHeaderSaysSo) {
    ASSERT_EQ(gpu::isGpuDisabled(), 1);
    const struct {
        const char* name;
        // A factory rather than a step, so that each step is built inside the loop, after the
        // suite has set the switch.
        std::function<std::unique_ptr<cChain>()> make;
    } steps[] = {
        {"gfill", [] { return std::make_unique<GpuFill>(); }},
        {"gfillms", [] { return std::make_unique<CpuFillMS>(); }},
        {"gfillmm", [] { return std::make_unique<GpuFillMinMax>(); }},
        {"gfillws", [] { return std::make_unique<GpuFillRS>(); }},
    };
    const YuyvFrame scene = fill_frames::scene_frame(40, 30);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        std::unique_ptr<cChain> step = s.make();
        Collector out;
        step->setNext(&out);
        TestFrame frame(fmt::u_1x16, 40, 30);
        // The scene itself stays untouched and serves as the expected result further down.
        fill_tests::copy_into(scene, frame);
        testing::internal::CaptureStdout();
        // Two rounds, because a notice printed just once per step would look right after a single
        // header.
        for (int header = 0; header < 2; ++header) {
            psv h = fill_tests::yuyv_header(40, 30);
            step->put(h);
            psv item = frame.item();
            step->put(item);
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string line =
            std::string(s.name) + ": the GPU layer is off, frames pass unchanged\n";
        // Compares all the captured output, so any further line, such as one per frame, fails the
        // test.
        EXPECT_EQ(printed, line + line) << "one line per header, none per frame";
        EXPECT_EQ(out.count(CT_DATA), 2);
        EXPECT_EQ(fill_tests::differing_pixels(fill_tests::frame_from(frame.pixels()), scene), 0);
    }
}
