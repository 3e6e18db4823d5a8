// The row kernels behind cf2u, cu2f, crgb, cyuv and cdown1: each path (the
// portable one, and the AVX2 and AVX-512 ones where the CPU has them) against the plain
// formula written here, over every input where the domain is small.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pixworks/steps/block_means.h"
#include "pixworks/steps/colour_rows.h"
#include "pixworks/steps/cpu_features.h"
#include "pixworks/steps/sample_rows.h"

namespace {

// A kernel with the name its failures are reported under. It stays a plain aggregate because the
// tests append further paths with a braced name and function.
template <class Kernel>
struct Path {
    const char* name;
    Kernel kernel;
};

// The paths this CPU can run.
template <class Kernel>
std::vector<Path<Kernel>> paths(Kernel portable, Kernel avx2) {
    // The portable path is listed on every CPU, so each test has at least one path to run. The
    // AVX2 function is only handed over as a pointer here; calling it on a CPU without those
    // instructions would end the program, hence the check before it is listed.
    std::vector<Path<Kernel>> all{{"portable", portable}};
    if (cpu_runs_avx2()) all.push_back({"avx2", avx2});
    return all;
}

using YuyvToRgb = void (*)(const uint8_t*, uint8_t*, int);
using RgbToYuyv = void (*)(const uint8_t*, uint8_t*, int);

// Clamps before the cast, because converting a float outside the range of the byte type is
// undefined. The cast drops the fraction, so 254.9 gives 254. The value is rounded to float first,
// which can lift a double just below a whole number onto it; a kernel has to agree with that too.
uint8_t formula_byte(double value) {
    float f = static_cast<float>(value);
    if (f > 255.0f) f = 255.0f;
    if (f < 0.0f) f = 0.0f;
    return static_cast<uint8_t>(f);
}

// Luma is not clamped on its own: for Y below 16 it is negative and darkens the chroma terms
// before formula_byte clamps the sum. With U and V at 128, Y 235 gives 219 * 1.164 = 254.916, so
// 254 in each channel.
void formula_rgb(int y, int u, int v, uint8_t* rgb) {
    const double luma = (y - 16) * 1.164;
    rgb[0] = formula_byte((v - 128) * 1.596 + luma);
    rgb[1] = formula_byte((128 - u) * 0.391 + luma + (128 - v) * 0.813);
    rgb[2] = formula_byte((u - 128) * 2.018 + luma);
}

// Fixed point with 12 fraction bits: 65536 is 16 * 4096, the offset of black, and no half is
// added, so the shift rounds down. White gives (3517 * 255 + 65536) >> 12 = 234, which is also the
// largest result, so the cast loses nothing.
uint8_t formula_luma(int r, int g, int b) {
    return static_cast<uint8_t>((1052 * r + 2064 * g + 401 * b + 65536) >> 12);
}
// 524288 is 128 * 4096, the neutral value. The weights add up to 1, so a grey adds at most 255 and
// stays at 128. Pure yellow gives the smallest sum, 66053, so the shift never sees a negative
// number; the results run from 16 to 239.
uint8_t formula_u(int r, int g, int b) {
    return static_cast<uint8_t>((-606 * r - 1191 * g + 1798 * b + 524288) >> 12);
}
// The same scale and offset as formula_u, with weights that again add up to 1: greys give 128, and
// the results run from 16 (cyan) to 239 (red).
uint8_t formula_v(int r, int g, int b) {
    return static_cast<uint8_t>((1798 * r - 1507 * g - 290 * b + 524288) >> 12);
}

// Bytes of a pseudo-random row, with the extremes 0 and 255 frequent.
std::vector<uint8_t> noisy_bytes(size_t count, uint32_t seed) {
    // The seed fixes the whole row, so a failure repeats on the next run. The multiplication wraps
    // modulo 2^32, which unsigned arithmetic allows.
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        const uint32_t r = seed >> 24;
        // 0 to 15 become 0 and 16 to 31 become 255, so values 1 to 31 do not occur in these rows;
        // the tests over the full domain cover them.
        bytes[i] = static_cast<uint8_t>(r < 16 ? 0 : (r < 32 ? 255 : r));
    }
    return bytes;
}

// Row widths around the 16-pixel steps of the vector paths.
const int kWidths[] = {1, 2, 3, 15, 16, 17, 18, 19, 31, 32, 33, 34, 35, 47, 64, 101};

}  // namespace

// Each (U, V) pair over a row that holds every luma at an even and an odd
// pixel: all 2^24 inputs.
TEST(RowKernels, YuyvToRgbMatchesTheFormulaForEveryInput) {
    // The table takes 48 MiB and is computed once, so that the slow formula is not repeated for
    // each path. The entry of (U, V, Y) starts at ((U * 256 + V) * 256 + Y) * 3.
    std::vector<uint8_t> expected(256 * 256 * 256 * 3);
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < 256; ++v) {
            for (int y = 0; y < 256; ++y)
                formula_rgb(y, u, v, &expected[((u * 256 + v) * 256 + y) * 3]);
        }
    }
    std::vector<uint8_t> row(2 * 512);
    std::vector<uint8_t> rgb(3 * 512);
    for (const auto& path : paths<YuyvToRgb>(yuyv_row_to_rgb_portable, yuyv_row_to_rgb_avx2)) {
        SCOPED_TRACE(path.name);
        for (int u = 0; u < 256; ++u) {
            for (int v = 0; v < 256; ++v) {
                for (int i = 0; i < 256; ++i) {
                    // One group of four bytes is two pixels sharing U and V. For i = 10, pixel 20
                    // gets Y 10 and pixel 21 gets Y 245, so over the row each luma passes through
                    // both positions of a pair.
                    row[4 * i] = static_cast<uint8_t>(i);
                    row[4 * i + 1] = static_cast<uint8_t>(u);
                    row[4 * i + 2] = static_cast<uint8_t>(255 - i);
                    row[4 * i + 3] = static_cast<uint8_t>(v);
                }
                path.kernel(row.data(), rgb.data(), 512);
                const uint8_t* table = &expected[(u * 256 + v) * 256 * 3];
                for (int i = 0; i < 256; ++i) {
                    // Pixel 2i starts at byte 6i of the output. The odd pixel after it had luma
                    // 255 - i, so its table entry is counted from the other end. The assertion
                    // stops at the first difference instead of reporting millions.
                    ASSERT_EQ(std::memcmp(&rgb[6 * i], &table[3 * i], 3), 0)
                        << "Y " << i << " U " << u << " V " << v;
                    ASSERT_EQ(std::memcmp(&rgb[6 * i + 3], &table[3 * (255 - i)], 3), 0)
                        << "Y " << 255 - i << " U " << u << " V " << v;
                }
            }
        }
    }
}

// Rows of every width near the vector steps, a last odd pixel taking V 128.
TEST(RowKernels, YuyvToRgbHandlesEveryRowTail) {
    for (const auto& path : paths<YuyvToRgb>(yuyv_row_to_rgb_portable, yuyv_row_to_rgb_avx2)) {
        for (int width : kWidths) {
            SCOPED_TRACE(std::string(path.name) + " width " + std::to_string(width));
            const std::vector<uint8_t> row = noisy_bytes(2 * width, width);
            // Eight bytes beyond the row keep the value 77 unless a vector store runs over the
            // end.
            std::vector<uint8_t> rgb(3 * width + 8, 77);
            path.kernel(row.data(), rgb.data(), width);
            for (int x = 0; x < width; ++x) {
                // The first pixel of the pair that x belongs to; its U lies at byte 2 * even + 1
                // and the pair's V at 2 * even + 3.
                const int even = x & ~1;
                // For width 17 the last pixel is 16 and its V would be byte 35 of a row of 34
                // bytes. The kernel must not read it and takes the neutral 128.
                const int v = even + 1 < width ? row[2 * even + 3] : 128;
                uint8_t pixel[3];
                formula_rgb(row[2 * x], row[2 * even + 1], v, pixel);
                ASSERT_EQ(std::memcmp(&rgb[3 * x], pixel, 3), 0) << "pixel " << x;
            }
            for (int k = 3 * width; k < 3 * width + 8; ++k)
                ASSERT_EQ(rgb[k], 77) << "written past the row";
        }
    }
}

// Each colour at an even pixel (Y, U) and at an odd one (Y, V): all 2^24.
TEST(RowKernels, RgbToYuyvMatchesTheFormulaForEveryColour) {
    std::vector<uint8_t> row(3 * 512);
    std::vector<uint8_t> yuyv(2 * 512);
    for (const auto& path : paths<RgbToYuyv>(rgb_row_to_yuyv_portable, rgb_row_to_yuyv_avx2)) {
        SCOPED_TRACE(path.name);
        for (int r = 0; r < 256; ++r) {
            for (int g = 0; g < 256; ++g) {
                for (int x = 0; x < 512; ++x) {
                    // Both pixels of a pair get the same colour, so each blue value b is seen at
                    // pixels 2b and 2b + 1. This test therefore cannot tell which pixel of a pair
                    // the chroma came from; the noisy rows of the tail test can.
                    row[3 * x] = static_cast<uint8_t>(r);
                    row[3 * x + 1] = static_cast<uint8_t>(g);
                    row[3 * x + 2] = static_cast<uint8_t>(x / 2);
                }
                path.kernel(row.data(), yuyv.data(), 512);
                for (int b = 0; b < 256; ++b) {
                    // The byte order of a pair is Y, U, Y, V.
                    const uint8_t expected[4] = {formula_luma(r, g, b), formula_u(r, g, b),
                                                 formula_luma(r, g, b), formula_v(r, g, b)};
                    ASSERT_EQ(std::memcmp(&yuyv[4 * b], expected, 4), 0)
                        << "R " << r << " G " << g << " B " << b;
                }
            }
        }
    }
}

// Neighbouring pixels differ here, which pins down that U comes from the even pixel alone and V
// from the odd one alone, without averaging. A row of odd width ends with Y and U and has no V.
TEST(RowKernels, RgbToYuyvHandlesEveryRowTail) {
    for (const auto& path : paths<RgbToYuyv>(rgb_row_to_yuyv_portable, rgb_row_to_yuyv_avx2)) {
        for (int width : kWidths) {
            SCOPED_TRACE(std::string(path.name) + " width " + std::to_string(width));
            const std::vector<uint8_t> row = noisy_bytes(3 * width, width);
            std::vector<uint8_t> yuyv(2 * width + 8, 77);
            path.kernel(row.data(), yuyv.data(), width);
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &row[3 * x];
                ASSERT_EQ(yuyv[2 * x], formula_luma(p[0], p[1], p[2])) << "pixel " << x;
                const uint8_t chroma =
                    x % 2 == 0 ? formula_u(p[0], p[1], p[2]) : formula_v(p[0], p[1], p[2]);
                ASSERT_EQ(yuyv[2 * x + 1], chroma) << "pixel " << x;
            }
            for (int k = 2 * width; k < 2 * width + 8; ++k)
                ASSERT_EQ(yuyv[k], 77) << "written past the row";
        }
    }
}

namespace {

// The reference for cf2u. The negated comparison also catches NaN, which compares false and so
// becomes the top value 65535. Samples below -32767 give 1, so 0 is no possible result. The cast
// truncates the shifted sum: -0.5 becomes 32767.5 and then 32767. The sum itself is rounded to
// float, so -0.0001 gives 32768.
uint16_t formula_offset16(float sample) {
    if (!(sample < 32767.0f)) sample = 32767.0f;
    return sample >= -32767.0f ? static_cast<uint16_t>(static_cast<int32_t>(sample + 32768.0f)) : 1;
}

float float_of_bits(uint32_t bits) {
    float f;
    // Copying the bytes is the defined way to reinterpret them; reading through a cast pointer
    // would break the aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

using FloatToOffset = void (*)(const float*, uint16_t*, int);
using OffsetToFloat = void (*)(const uint16_t*, float*, int);

// The kernel on rows of kWidths and 61 to 70 samples written from each
// element offset of a 64-byte block (the streaming paths start with plain
// stores up to the first aligned address): every sample as `formula` says,
// nothing written before or after the row.
template <class Out, class Kernel, class In, class Formula>
void expect_every_target_offset(Kernel kernel, const In* source, Formula formula) {
    std::vector<int> widths(std::begin(kWidths), std::end(kWidths));
    for (int width = 61; width <= 70; ++width) widths.push_back(width);
    // The number of elements in 64 bytes, 32 for uint16_t and 16 for float, so the offsets below
    // cover each start position within a block.
    constexpr int kGuard = 64 / sizeof(Out);
    for (int width : widths) {
        for (int offset = 0; offset < kGuard; ++offset) {
            // Finding the boundary skips at most kGuard - 1 elements and the offset as many again,
            // so more than kGuard elements remain behind the row to catch stray stores.
            std::vector<Out> block(width + 3 * kGuard, Out(77));
            // The row starts `offset` elements after a 64-byte boundary.
            Out* base = block.data();
            while (reinterpret_cast<uintptr_t>(base) % 64 != 0) ++base;
            Out* row = base + offset;
            kernel(source, row, width);
            for (int i = 0; i < width; ++i)
                ASSERT_EQ(row[i], formula(source[i])) << "width " << width << " offset " << offset;
            // The check starts at the very beginning of the block, so an aligned store that begins
            // before the row is noticed as well.
            for (Out* p = block.data(); p < row; ++p) ASSERT_EQ(*p, Out(77)) << "written before";
            for (Out* p = row + width; p < block.data() + block.size(); ++p)
                ASSERT_EQ(*p, Out(77)) << "written past the row";
        }
    }
}

}  // namespace

// Every 61st float bit pattern (both signs, NaNs and infinities among
// them), and every float within 4096 patterns of the clamp limits and of
// the integers near zero.
TEST(RowKernels, FloatToOffsetMatchesTheFormula) {
    std::vector<float> samples;
    // The counter has 64 bits because a 32-bit one would wrap at the top and the loop would not
    // end. The step is odd, so the lowest bits of the patterns vary too; this gives about 70
    // million samples.
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 61)
        samples.push_back(float_of_bits(static_cast<uint32_t>(bits)));
    for (float centre : {32767.0f, -32767.0f, 32768.0f, -32768.0f, 1.0f, -1.0f, 0.5f, -0.5f}) {
        uint32_t bits;
        std::memcpy(&bits, &centre, sizeof bits);
        // Consecutive bit patterns of one sign are neighbouring floats, so this walks through the
        // values directly on both sides of the centre.
        for (uint32_t k = bits - 4096; k != bits + 4096; ++k) samples.push_back(float_of_bits(k));
    }
    const int count = static_cast<int>(samples.size());
    std::vector<uint16_t> out(count + 8, 77);
    auto floatPaths =
        paths<FloatToOffset>(float_row_to_offset16_portable, float_row_to_offset16_avx2);
    if (cpu_runs_avx2())
        floatPaths.push_back({"avx2 streamed", float_row_to_offset16_avx2_streamed});
    // AVX2 does not imply AVX-512, so these paths need a check of their own.
    if (cpu_runs_avx512f()) {
        floatPaths.push_back({"avx512", float_row_to_offset16_avx512});
        floatPaths.push_back({"avx512 streamed", float_row_to_offset16_avx512_streamed});
    }
    // Listed without a CPU check, so this function has to work on a CPU that has neither
    // extension.
    floatPaths.push_back({"streamed, widest", float_row_to_offset16_streamed});
    for (const auto& path : floatPaths) {
        SCOPED_TRACE(path.name);
        path.kernel(samples.data(), out.data(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(out[i], formula_offset16(samples[i])) << "sample " << samples[i];
        for (int i = count; i < count + 8; ++i) ASSERT_EQ(out[i], 77) << "written past the row";
        for (int width : kWidths) {
            std::vector<uint16_t> row(width);
            path.kernel(samples.data() + 1000, row.data(), width);
            for (int i = 0; i < width; ++i)
                ASSERT_EQ(row[i], formula_offset16(samples[1000 + i])) << "width " << width;
        }
        expect_every_target_offset<uint16_t>(path.kernel, samples.data() + 5000, formula_offset16);
    }
}

TEST(RowKernels, OffsetToFloatIsExactForEverySample) {
    // The seven extra samples wrap round to 0 to 6 and make the count 16 * 4096 + 7, which leaves
    // a tail after the vector loop.
    std::vector<uint16_t> samples(65536 + 7);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i);
    const int count = static_cast<int>(samples.size());
    auto shortPaths =
        paths<OffsetToFloat>(offset16_row_to_float_portable, offset16_row_to_float_avx2);
    if (cpu_runs_avx2())
        shortPaths.push_back({"avx2 streamed", offset16_row_to_float_avx2_streamed});
    shortPaths.push_back({"streamed, widest", offset16_row_to_float_streamed});
    for (const auto& path : shortPaths) {
        SCOPED_TRACE(path.name);
        std::vector<float> out(count + 8, 77.0f);
        path.kernel(samples.data(), out.data(), count);
        // Exact comparison is right here: a 16-bit integer and its difference from 32768 both fit
        // a float's 24-bit significand.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(out[i], static_cast<float>(samples[i]) - 32768.0f) << i;
        for (int i = count; i < count + 8; ++i) ASSERT_EQ(out[i], 77.0f) << "written past the row";
        expect_every_target_offset<float>(path.kernel, samples.data() + 5000, [](uint16_t v) {
            return static_cast<float>(v) - 32768.0f;
        });
    }
}

namespace {

using MeanRow2 = void (*)(const uint16_t* const[2], uint16_t*, int);
using MeanRow4 = void (*)(const uint16_t* const[4], uint16_t*, int);

// The f x f means of `rows`, written plainly.
std::vector<uint16_t> formula_means(const std::vector<std::vector<uint16_t>>& rows, int factor,
                                    int width) {
    std::vector<uint16_t> means(width);
    for (int x = 0; x < width; ++x) {
        int64_t sum = 0;
        for (int r = 0; r < factor; ++r) {
            for (int k = 0; k < factor; ++k)
                sum += static_cast<int64_t>(rows[r][x * factor + k]) - 32768;
        }
        // Integer division truncates toward zero on the signed sum. With factor 2 and sum -3 the
        // mean is 0, stored as 32768; averaging the stored values directly would give 32767.
        means[x] = static_cast<uint16_t>(sum / (factor * factor) + 32768);
    }
    return means;
}

// Rows of `factor` x `width` samples: noise, the extremes, and sums just
// either side of a multiple of the area (negative and positive).
std::vector<std::vector<uint16_t>> mean_rows(int factor, int width, uint32_t seed) {
    std::vector<std::vector<uint16_t>> rows(factor, std::vector<uint16_t>(factor * width));
    for (int r = 0; r < factor; ++r) {
        for (int i = 0; i < factor * width; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // i / factor is the output column, so a whole block shares one kind of sample. Kinds 0
            // and 3 stay plain noise.
            const int pick = (i / factor) % 4;
            uint16_t v = static_cast<uint16_t>(seed >> 16);
            // Blocks of extremes push the sums far beyond 16 bits: sixteen samples of 0 add up to
            // -524288.
            if (pick == 1) v = (seed >> 8) & 1 ? 0 : 65535;
            // Signed values from -2 to 2 give sums close to zero and to plus or minus the area,
            // where rounding down and rounding toward zero differ.
            if (pick == 2) v = static_cast<uint16_t>(32768 + ((seed >> 12) % 5) - 2);
            rows[r][i] = v;
        }
    }
    return rows;
}

// The factor must match the kernel: it decides how many row pointers are handed over, and a
// four-row kernel called with factor 2 would read past them. The compiler does not check this,
// since the array parameters are plain pointers.
template <class Kernel>
void expect_means(const Path<Kernel>& path, int factor) {
    for (int width : kWidths) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(path.name) + " width " + std::to_string(width));
            const auto rows = mean_rows(factor, width, seed * 977 + width);
            std::vector<const uint16_t*> starts;
            for (const auto& row : rows) starts.push_back(row.data());
            std::vector<uint16_t> out(width + 8, 77);
            path.kernel(starts.data(), out.data(), width);
            const std::vector<uint16_t> expected = formula_means(rows, factor, width);
            for (int x = 0; x < width; ++x) ASSERT_EQ(out[x], expected[x]) << "output " << x;
            for (int x = width; x < width + 8; ++x) ASSERT_EQ(out[x], 77) << "written past the row";
        }
    }
}

}  // namespace

TEST(RowKernels, BlockMeansRoundSignedValuesTowardZero) {
    for (const auto& path : paths<MeanRow2>(offset_means2_row_portable, offset_means2_row_avx2))
        expect_means(path, 2);
    for (const auto& path : paths<MeanRow4>(offset_means4_row_portable, offset_means4_row_avx2))
        expect_means(path, 4);
}
