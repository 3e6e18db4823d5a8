#include <dlfcn.h>
#include <gtest/gtest.h>

#include "thread_count.h"

// The module links the bundle adjustment, so loading it brings Ceres, glog,
// gflags and SuiteSparse (with libgomp) into the process. Loading,
// adjusting and unloading twice leaves no thread behind.
TEST(BundleModule, LoadsAdjustsAndUnloadsCleanly) {
    const int threadsBefore = threadCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        void* module = dlopen(BUNDLE_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        using Adjust = int (*)();
        const auto adjust = reinterpret_cast<Adjust>(dlsym(module, "bundleProbeAdjust"));
        ASSERT_NE(adjust, nullptr) << dlerror();
        testing::internal::CaptureStderr();
        EXPECT_GT(adjust(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "Ceres logs nothing";
        EXPECT_EQ(threadCount(), threadsBefore);
        EXPECT_EQ(dlclose(module), 0);
        EXPECT_EQ(threadCount(), threadsBefore);
    }
}
