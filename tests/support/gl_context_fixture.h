#pragma once

#include <gtest/gtest.h>

class GpuContext;

// A GPU context on the test thread for each test: EGL on Mesa (WINX is set),
// with the test program's handle pool bound. Needs no display.
class GlContextTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    GpuContext* context = nullptr;
};

// Binds the test program's handle pool and selects the EGL backend.
void prepare_gpu_test_process();
