// The pyramid halvings pinned to the outputs of the code before their vector
// forms: digests over tables of sizes (vector blocks and the end columns
// met at every offset, camera sizes) and fills, on the baseline and the AVX2
// build.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "filter_support.h"
#include "halve_image.h"
#include "support/output_digest.h"

namespace {

// Rows come first, then columns. Calls to halveSamples pass shape[1] before shape[0], because that
// function takes the width first. The order of the table is part of the recorded digests: one
// digest runs through the shapes in turn and one generator fills them, so an added, moved or
// removed entry changes the result.
const int kShapes[][2] = {{1, 1},   {2, 2},   {3, 5},   {4, 15},  {5, 16},  {6, 17},
                          {7, 18},  {8, 31},  {9, 32},  {10, 33}, {11, 34}, {12, 47},
                          {13, 48}, {16, 49}, {17, 50}, {3, 63},  {4, 64},  {2, 65},
                          {21, 66}, {6, 97},  {480, 640}, {720, 1280}, {31, 1279}, {0, 8}};

enum class SampleFill { random, zeros, ones, lowBytes, extremes };

// Fills a row-major picture from the caller's generator. The number of draws depends on the fill:
// one per sample for random and extremes, one or two for lowBytes, none for zeros and ones. An
// added or dropped draw shifts the samples of the shapes that follow. The size is multiplied as
// size_t, and a zero side gives an empty vector.
std::vector<uint16_t> samples_of(int rows, int cols, SampleFill fill, std::mt19937& rng) {
    std::uniform_int_distribution<int> value(0, 0xFFFF);
    std::vector<uint16_t> samples(static_cast<size_t>(rows) * cols);
    for (uint16_t& s : samples) {
        switch (fill) {
            case SampleFill::random: s = static_cast<uint16_t>(value(rng)); break;
            case SampleFill::zeros: s = 0; break;
            case SampleFill::ones: s = 0xFFFF; break;
            // A first draw divisible by 3 gives 0xFF; otherwise a second draw gives a value from
            // 0x8000 to 0x80FF. For draws 4 and 300, 4 % 3 is 1 and 300 % 256 is 44, so the sample
            // is 0x80FF - 0x2C = 0x80D3.
            case SampleFill::lowBytes: s = static_cast<uint16_t>(value(rng) % 3 == 0 ? 0xFF : 0x80FF - value(rng) % 256); break;
            case SampleFill::extremes: {
                // The ends and the middle of the range, where the offset and the sums meet their bounds.
                static const uint16_t kEnds[] = {0, 1, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
                s = kEnds[value(rng) % 7];
                break;
            }
        }
    }
    return samples;
}

// The size goes in before the elements, so levels with the same elements but other shapes count as
// different. An empty level adds its size alone and its data pointer is not used. The floats go in
// as raw memory, which tells -0.0 from 0.0 and one NaN payload from another.
void add_level(OutputDigest& digest, const Matrix<float>& level) {
    digest.addValue(level.rows);
    digest.addValue(level.cols);
    if (level.getSize() > 0) digest.add(level.data, sizeof(float) * level.getSize());
}

// The same with every NaN as one quiet NaN.
void add_level_nan_as_one(OutputDigest& digest, const Matrix<float>& level) {
    Matrix<float> same = level;
    for (int i = 0; i < same.getSize(); ++i)
        if (std::isnan(same.data[i])) same.data[i] = std::numeric_limits<float>::quiet_NaN();
    add_level(digest, same);
}

struct SampleCase {
    SampleFill fill;
    bool video;
    uint64_t digest;
};

// Both builds are held to the same constant for a fill and format, so this also pins them to each
// other. A digest covers the whole table of shapes, so a failure names the fill, the format and
// the build but not the shape.
TEST(HalvingDigest, HalvingTheSamplesKeepsTheRecordedBits) {
    const SampleCase cases[] = {
        {SampleFill::random, true, 5009908600814838294ULL},   {SampleFill::random, false, 16657530243045181147ULL},
        {SampleFill::zeros, true, 4417973802337193015ULL},    {SampleFill::ones, true, 12951354163847502844ULL},
        {SampleFill::ones, false, 8595855663826596415ULL},    {SampleFill::lowBytes, true, 9531491975338361352ULL},
        {SampleFill::zeros, false, 8950737822467667656ULL},    {SampleFill::extremes, false, 614599274846561876ULL},
        {SampleFill::extremes, true, 13334527892958461727ULL},
    };
    for (const bool avx2 : {false, true}) {
        // The scope needs a name to last until the end of the loop body; an unnamed temporary
        // would be gone before the first case ran.
        const FilterAvx2Scope build(avx2);
        for (const SampleCase& c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.fill)) + (c.video ? " video" : "") +
                         (avx2 ? " avx2" : " baseline"));
            // Seeding inside the case loop gives a case the same samples on both builds and
            // wherever it stands in the table.
            std::mt19937 rng(71);
            OutputDigest digest;
            Matrix<float> used(3, 3);  // reused, as the records reuse theirs
            for (const auto& shape : kShapes) {
                const std::vector<uint16_t> samples = samples_of(shape[0], shape[1], c.fill, rng);
                // The output still has the size and values of the shape before, larger or smaller,
                // so a wrong size or a stale element left behind would reach the digest.
                halveSamples(samples.data(), shape[1], shape[0], c.video, used);
                add_level(digest, used);
            }
            EXPECT_EQ(digest.value, c.digest);
        }
    }
}

// The vector halvings against the baseline build (the plain conversion and
// ring) on random shapes and fills, both sample formats.
TEST(HalvingDigest, TheAvx2HalvingsMatchTheBaselineOnRandomShapes) {
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(79);
    // Zero rows or columns are drawn too. The fill range 0 to 4 matches the five SampleFill values
    // cast from it below, so a new fill needs a wider range to be drawn here.
    std::uniform_int_distribution<int> rows(0, 24), cols(0, 90), fill(0, 4);
    Matrix<float> vector(3, 3), plain(3, 3);
    for (int round = 0; round < 400; ++round) {
        const int r = rows(rng), c = cols(rng);
        const bool video = round % 2 == 1;
        const std::vector<uint16_t> samples = samples_of(r, c, static_cast<SampleFill>(fill(rng)), rng);
        SCOPED_TRACE(std::to_string(r) + " x " + std::to_string(c) + (video ? " video" : ""));
        // This call runs under the setting in force outside the block. The braces confine the
        // baseline scope to the second call, so that the next round starts without it.
        halveSamples(samples.data(), c, r, video, vector);
        {
            const FilterAvx2Scope baseline(false);
            halveSamples(samples.data(), c, r, video, plain);
        }
        ASSERT_EQ(vector.rows, plain.rows);
        ASSERT_EQ(vector.cols, plain.cols);
        // The sizes are asserted first, so one index fits both matrices. Comparing memory is
        // stricter than ==: it separates the two zeros, yet lets identical NaNs pass.
        for (int i = 0; i < plain.getSize(); ++i)
            ASSERT_EQ(std::memcmp(&vector.data[i], &plain.data[i], sizeof(float)), 0)
                << "element " << i << ": " << vector.data[i] << " against " << plain.data[i];
    }
}

// Halving the samples twice in one pass against halveImage of
// halveSamples (each pinned above) on the table's shapes, random ones and
// every fill, both formats, reused outputs, on both builds.
TEST(HalvingDigest, HalvingTheSamplesTwiceIsHalvingTheirHalving) {
    // The generator runs on from the first build to the second, so the two see different samples.
    // That does no harm, as the expected level is computed afresh within each round.
    std::mt19937 rng(83);
    std::uniform_int_distribution<int> rows(0, 40), cols(0, 140), fill(0, 4);
    std::vector<std::array<int, 2>> shapes;
    for (const auto& shape : kShapes) shapes.push_back({shape[0], shape[1]});
    for (int k = 0; k < 150; ++k) shapes.push_back({rows(rng), cols(rng)});
    // After the 24 table shapes and 150 random ones this stands at k = 174. As 174 % 3 is 0, the
    // large picture with two odd sides is halved as video.
    shapes.push_back({721, 1283});
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        Matrix<float> twice(3, 3), scratch(3, 3), level1(3, 3), level2(3, 3);
        for (size_t k = 0; k < shapes.size(); ++k) {
            const int r = shapes[k][0], c = shapes[k][1];
            const bool video = k % 3 != 2;
            const SampleFill how =
                k < std::size(kShapes) ? SampleFill::random : static_cast<SampleFill>(fill(rng));
            const std::vector<uint16_t> samples = samples_of(r, c, how, rng);
            SCOPED_TRACE(std::to_string(r) + " x " + std::to_string(c) + (video ? " video" : "") +
                         (avx2 ? " avx2" : " baseline"));
            halveSamples(samples.data(), c, r, video, level1);
            halveImage(level1, level2);
            // The one-pass call gets the same samples as the two steps above. Its scratch matrix
            // is reused between rounds, so the checks below also cover what an earlier shape left
            // in it.
            halveSamplesTwice(samples.data(), c, r, video, scratch, twice);
            // Level 1 is held unless it was made a row at a time.
            if (video && avx2 && r / 2 > 0 && c / 2 > 0) {
                // On this path scratch must come back as 0 x 0, even if the round before left a
                // level in it. A shape such as 1 x 1, where r / 2 is 0, goes to the other branch
                // on the AVX2 build as well.
                EXPECT_EQ(scratch.rows, 0);
                EXPECT_EQ(scratch.cols, 0);
            } else {
                ASSERT_EQ(scratch.rows, level1.rows);
                ASSERT_EQ(scratch.cols, level1.cols);
                if (level1.getSize() > 0) {
                    EXPECT_EQ(std::memcmp(scratch.data, level1.data,
                                          sizeof(float) * static_cast<size_t>(level1.getSize())),
                              0);
                }
            }
            ASSERT_EQ(twice.rows, level2.rows);
            ASSERT_EQ(twice.cols, level2.cols);
            for (int i = 0; i < level2.getSize(); ++i)
                ASSERT_EQ(std::memcmp(&twice.data[i], &level2.data[i], sizeof(float)), 0)
                    << "element " << i << ": " << twice.data[i] << " against " << level2.data[i];
        }
    }
}

enum class FloatFill { fractions, halvedSamples, nanRows, infinities, signedZeros };

Matrix<float> image_of(int rows, int cols, FloatFill fill, std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    Matrix<float> m(rows, cols);
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < rows * cols; ++i) {
        // Drawn even for fills that replace it below. Moving the draw into the cases that use it
        // would change the generator's sequence, and with it the pictures behind the recorded
        // digests.
        float v = value(rng);
        switch (fill) {
            case FloatFill::fractions: break;
            // Gives multiples of a ninth from 0 to about 28.33. Multiplying by the rounded
            // constant can differ in the last bit from dividing by 9, so the form of the
            // expression matters to the digest.
            case FloatFill::halvedSamples: v = static_cast<float>(byte(rng)) * (1.0f / 9.0f); break;
            case FloatFill::nanRows: {
                // NaNs of both signs and several payloads, in about one row of five.
                const int pick = byte(rng);
                if (pick < 12) {
                    // The largest payload, 11 * 977 = 10747, stays below the quiet bit and the
                    // exponent, so the value is a quiet NaN for each pick. Even picks set the
                    // sign: pick 3 gives 0x7FC00B73 and pick 2 gives 0xFFC007A2.
                    uint32_t bits = 0x7FC00000u | static_cast<uint32_t>(pick * 977) |
                                    (pick % 2 == 0 ? 0x80000000u : 0u);
                    std::memcpy(&v, &bits, sizeof v);
                }
                break;
            }
            case FloatFill::infinities: {
                const int pick = byte(rng);
                if (pick < 8) v = pick % 2 == 0 ? inf : -inf;
                break;
            }
            case FloatFill::signedZeros: v = byte(rng) < 128 ? -0.0f : 0.0f; break;
        }
        m.data[i] = v;
    }
    return m;
}

// Where NaNs of different payloads meet, the one kept is the one the
// compiler's code puts first (the builds differ, so do the sanitizer's):
// those NaNs count as one.
struct FloatCase {
    FloatFill fill;
    uint64_t digest;
};

TEST(HalvingDigest, HalvingFloatLevelsKeepsTheRecordedBits) {
    const FloatCase cases[] = {{FloatFill::fractions, 15264991952066912694ULL},
                               {FloatFill::halvedSamples, 5172793982220682050ULL},
                               {FloatFill::nanRows, 83013064665383391ULL},
                               {FloatFill::infinities, 14586721579162949533ULL},
                               {FloatFill::signedZeros, 3436152109876681317ULL}};
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        for (const FloatCase& c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.fill)) + (avx2 ? " avx2" : " baseline"));
            std::mt19937 rng(73);
            OutputDigest digest;
            Matrix<float> used(3, 3);
            for (const auto& shape : kShapes) {
                // Leaves out 480 x 640 and 720 x 1280 but keeps 31 x 1279, which has 39649
                // elements. The skip comes before image_of, so a skipped shape draws nothing;
                // another limit would change the pictures after it.
                if (shape[0] * shape[1] > 100000) continue;
                const Matrix<float> src = image_of(shape[0], shape[1], c.fill, rng);
                halveImage(src, used);
                if (c.fill == FloatFill::nanRows)
                    add_level_nan_as_one(digest, used);
                else
                    add_level(digest, used);
            }
            EXPECT_EQ(digest.value, c.digest);
        }
    }
}

}  // namespace
