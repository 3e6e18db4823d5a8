/*
 * Gives each test its own GPU context and captures standard output while that is created and
 * destroyed.
 */
#include "gl_context_fixture.h"

#include <cstdlib>

#include "GpuContext.h"
#include "step_harness.h"

void prepare_gpu_test_process() {
    harness_pool();
    setenv("WINX", "1", 1);
}

void GlContextTest::SetUp() {
    prepare_gpu_test_process();
    testing::internal::CaptureStdout();
    try {
        context = createGPU();
    } catch (const char* text) {
        // The capture must end before FAIL, which returns from SetUp, because gtest allows one
        // stdout capture at a time.
        testing::internal::GetCapturedStdout();
        FAIL() << "no GPU context: " << text;
    }
    testing::internal::GetCapturedStdout();
}

void GlContextTest::TearDown() {
    testing::internal::CaptureStdout();
    destroyGPU(context);
    testing::internal::GetCapturedStdout();
    context = nullptr;
}
