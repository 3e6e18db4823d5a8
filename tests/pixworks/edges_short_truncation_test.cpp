// The corner test's input, truncated to 16 bits: bit for bit the plain
// conversion on both instruction-set paths, for values inside, at and past
// the 16-bit range, huge values and NaN, at every length around the vector
// steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filter_support.h"
#include "short_truncation.h"

namespace {

// The conversion the corner test used before, one value at a time; volatile
// keeps the compiler from folding it (the out-of-range cases are the
// processor's).
short plainTruncation(float v) {
    volatile float held = v;
    const float value = held;
    int32_t whole;
    __asm__("cvttss2si %1, %0" : "=r"(whole) : "x"(value));
    return static_cast<short>(whole);
}

TEST(ShortTruncation, IsThePlainConversionOfEveryValue) {
    const float edges[] = {0.0f,     -0.0f,    0.99f,    -0.99f,    32767.0f, 32767.9f,
                           32768.0f, -32768.0f, -32768.9f, -32769.0f, 65535.0f, 65536.5f,
                           -65537.0f, 2147483520.0f, -2147483648.0f, 3e9f, -3e9f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 1e-40f};
    std::mt19937 rng(16);
    std::uniform_real_distribution<float> level(-300.0f, 300.0f), wide(-70000.0f, 70000.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    for (const bool avx2 : {true, false}) {
        const FilterAvx2Scope allowed(avx2);
        for (const int count : {0, 1, 15, 16, 17, 31, 32, 33, 100, 1000}) {
            for (int kind = 0; kind < 3; ++kind) {
                SCOPED_TRACE(std::to_string(count) + " values, kind " + std::to_string(kind) +
                             (avx2 ? " avx2" : " baseline"));
                std::vector<float> values(count);
                for (float& v : values) {
                    const int p = pick(rng);
                    v = kind == 0 ? level(rng)
                                  : (kind == 1 ? wide(rng)
                                               : (p < 90 ? level(rng) : edges[p % 21]));
                }
                std::vector<short> out(count + 1, 12345);
                truncateToShorts(values.data(), out.data(), values.size());
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(out[i], plainTruncation(values[i])) << i << ": " << values[i];
                EXPECT_EQ(out[count], 12345);
            }
        }
    }
}

}  // namespace
