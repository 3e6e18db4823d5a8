#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "thread_count.h"

// The module links the adapter, so loading it brings PCL, VTK (whose FFT
// library resolves sincos through libm), TBB and libgomp into the process.
// Loading, meshing and unloading twice leaves no thread behind.
TEST(PoissonModule, LoadsMeshesAndUnloadsCleanly) {
    const int threadsBefore = threadCount();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto start = std::chrono::steady_clock::now();
        void* module = dlopen(POISSON_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        ASSERT_NE(module, nullptr) << dlerror();
        std::printf("load %d: %.1f ms\n", round, ms);
        using Mesh = int (*)(int, int);
        const auto mesh = reinterpret_cast<Mesh>(dlsym(module, "poissonProbeMesh"));
        ASSERT_NE(mesh, nullptr) << dlerror();
        testing::internal::CaptureStdout();
        const int triangles = mesh(4000, 5);
        testing::internal::GetCapturedStdout();
        EXPECT_GT(triangles, 1000);
        EXPECT_EQ(threadCount(), threadsBefore);
        EXPECT_EQ(dlclose(module), 0);
        EXPECT_EQ(threadCount(), threadsBefore);
    }
}
