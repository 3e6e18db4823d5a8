// The size-3 box mean: its AVX-512 and AVX2 strips against the ring filter
// (the baseline build, which the strips replace where the processor has
// them), and the dispatched mean against a digest recorded from the code
// before the strips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "box_filters.h"
#include "box_mean3_strips.h"
#include "filter_support.h"
#include "support/output_digest.h"
#include "vector_extensions.h"

namespace {

float fromBits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// What an image holds besides finite values, -0, subnormals and pairs that
// overflow: infinities of both signs, one quiet NaN beside +inf, or one
// signalling NaN. Two NaNs of different bits never meet: which one an
// addition keeps is the compiler's choice of operand order, in the ring's own
// builds as well.
enum class Specials { None, Infinities, QuietNaN, SignallingNaN };

std::vector<float> imageValues(size_t count, Specials specials, unsigned seed) {
    std::mt19937 g(seed);
    const uint32_t payload = g() & 0x3fffffu;
    std::vector<float> values(count);
    for (float& v : values) {
        const uint32_t r = g() % 20;
        v = static_cast<float>(g() % 100000) / 7.0f - 5000.0f;
        if (r == 3) v = -0.0f;
        if (r == 4) v = fromBits(g() & 0x807fffffu);
        if (r == 5 && (specials == Specials::None || specials == Specials::Infinities))
            v = (g() & 1) != 0 ? 3e38f : -3e38f;
        if (r != 0) continue;
        if (specials == Specials::Infinities) v = (g() & 1) != 0 ? INFINITY : -INFINITY;
        if (specials == Specials::QuietNaN)
            v = (g() & 1) != 0 ? fromBits(0x7fc00000u | payload) : INFINITY;
        if (specials == Specials::SignallingNaN) v = fromBits(0xff800001u | payload);
    }
    return values;
}

Matrix<float> ringMean(const std::vector<float>& values, int rows, int cols) {
    Matrix<float> m(rows, cols, values.data());
    FilterAvx2Scope baseline(false);
    lowPass(m, 3);
    return m;
}

// The first element whose bits differ, or -1.
int firstDifference(const float* got, const float* expected, int count) {
    for (int i = 0; i < count; ++i)
        if (std::memcmp(&got[i], &expected[i], sizeof(float)) != 0) return i;
    return -1;
}

// 64-byte aligned room for `count` floats after `offset` floats.
float* alignedAt(std::vector<float>& buffer, size_t count, int offset) {
    buffer.assign(count + offset + 16, -1.0f);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    return reinterpret_cast<float*>((start + 63) & ~std::uintptr_t{63}) + offset;
}

// Each set of strips the processor has, at every width around their vectors
// (16 or 8 columns, strips of four) and every 64-byte phase of the rows (the
// head strip of widths that are whole vectors), in place and into another
// image.
TEST(BoxMean3, StripsGiveTheRingsBits) {
    using Strips = void (*)(const float*, float*, int, int, float*);
    std::vector<std::pair<const char*, Strips>> kernels;
    if (vector_extensions().avx512f) kernels.push_back({"AVX-512", box_mean3_avx512});
    if (vector_extensions().avx2) kernels.push_back({"AVX2", box_mean3_avx2});
    if (kernels.empty()) GTEST_SKIP() << "the processor has neither AVX-512 nor AVX2";
    const int rowCounts[] = {1, 2, 3, 4, 5, 7, 19};
    const int colCounts[] = {1,  2,  3,  4,  15, 16, 17, 18,  31,  32,  33,  47,  48,
                             63, 64, 65, 66, 67, 80, 81, 129, 130, 144, 145, 146, 208};
    std::vector<float> sourceRoom, targetRoom, columns;
    unsigned seed = 0;
    for (int rows : rowCounts)
        for (int cols : colCounts) {
            const size_t count = static_cast<size_t>(rows) * cols;
            const Specials specials = static_cast<Specials>(seed % 4);
            const std::vector<float> values = imageValues(count, specials, ++seed);
            const Matrix<float> expected = ringMean(values, rows, cols);
            columns.assign(2 * static_cast<size_t>(rows), 0.0f);
            for (const auto& [name, strips] : kernels)
                for (int offset = 0; offset < 16; ++offset) {
                    SCOPED_TRACE(std::string(name) + " " + std::to_string(rows) + " x " +
                                 std::to_string(cols) + " at " + std::to_string(offset) +
                                 ", specials " + std::to_string(static_cast<int>(specials)));
                    float* image = alignedAt(sourceRoom, count, offset);
                    std::copy(values.begin(), values.end(), image);
                    strips(image, image, rows, cols, columns.data());
                    ASSERT_EQ(firstDifference(image, expected.data, static_cast<int>(count)), -1)
                        << "in place";
                    ASSERT_EQ(sourceRoom.back(), -1.0f);

                    float* source = alignedAt(sourceRoom, count, offset);
                    std::copy(values.begin(), values.end(), source);
                    float* target = alignedAt(targetRoom, count, (offset * 7) % 16);
                    strips(source, target, rows, cols, columns.data());
                    ASSERT_EQ(firstDifference(target, expected.data, static_cast<int>(count)), -1)
                        << "into another image";
                    ASSERT_EQ(firstDifference(source, values.data(), static_cast<int>(count)), -1)
                        << "the source changed";
                    ASSERT_EQ(targetRoom.back(), -1.0f);
                }
        }
}

// lowPass of size 3 (once and five times in place) and lowPass3Into on
// images of every kind of values; digest recorded from the ring filter
// before the strips (its AVX2 and baseline builds agree on these images).
TEST(BoxMean3, DispatchedMeanKeepsTheRecordedBits) {
    const int shapes[][2] = {{1, 1},   {1, 19},  {17, 1},  {13, 2},   {2, 15},   {4, 4},
                             {11, 16}, {17, 23}, {40, 33}, {64, 70},  {33, 48},  {50, 160},
                             {61, 97}, {90, 95}, {240, 320}, {360, 640}};
    OutputDigest digest;
    unsigned seed = 100;
    for (const auto& shape : shapes) {
        const int rows = shape[0], cols = shape[1];
        const size_t count = static_cast<size_t>(rows) * cols;
        for (int kind = 0; kind < 4; ++kind) {
            const std::vector<float> values =
                imageValues(count, static_cast<Specials>(kind), ++seed);
            const Matrix<float> source(rows, cols, values.data());
            Matrix<float> image = source, into;
            lowPass(image, 3);
            lowPass3Into(source, into);
            digest.add(image.data, count * sizeof(float));
            digest.add(into.data, count * sizeof(float));
            for (int pass = 1; pass < 5; ++pass) lowPass(image, 3);
            digest.add(image.data, count * sizeof(float));
        }
    }
    EXPECT_EQ(digest.value, 11463085326569107108ULL);
}

}  // namespace
