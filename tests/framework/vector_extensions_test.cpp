#include <gtest/gtest.h>

#include "vector_extensions.h"

namespace {

// The probe must choose as the compiler's own CPU probe would.
TEST(VectorExtensions, AgreeWithTheCompilersProbe) {
    __builtin_cpu_init();
    const VectorExtensions& found = vector_extensions();
    EXPECT_EQ(found.avx2, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(found.fma, __builtin_cpu_supports("fma") != 0);
    EXPECT_EQ(found.avx512f, __builtin_cpu_supports("avx512f") != 0);
    EXPECT_EQ(found.avx512bw, __builtin_cpu_supports("avx512bw") != 0);
    EXPECT_EQ(&vector_extensions(), &found);
}

}  // namespace
