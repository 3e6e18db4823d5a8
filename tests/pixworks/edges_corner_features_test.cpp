/*
 * Checks image halving, corner selection, gradient votes and edge records, mostly by comparing a
 * fast path with a plain calculation done in the test or with a second path to the same result.
 * Seeded noise pictures feed the functions; a FeatureImage is sized first, then extraction fills
 * its marks and turns them into features. The edge record tests run the same steps from raw
 * samples through buildEdgeRecord6. Many comparisons are exact, so a changed order of float
 * additions can fail a test even where the mathematics is equal. Matrix takes rows before columns,
 * while the functions under test that take a size want width before height.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Canny6EdgeRecord.h"
#include "box_filters.h"
#include "corner_features.h"
#include "filter_support.h"
#include "gradient_votes.h"
#include "halve_image.h"
#include "sample_conversion.h"

namespace {

// Whole grey values from 0 to 255, fixed by the seed within one standard library. The
// distribution's mapping differs between libraries, so expectations are computed in the same run
// and not written down as numbers.
Matrix<float> noise(int rows, int cols, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, 255);
    Matrix<float> m(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.data[i] = float(value(rng));
    return m;
}

// The sizing has to come first, as extraction throws when the matrices do not fit the stated width
// and height. The features are copied out because fi ends with the call.
std::vector<CornerFeature> featuresOf(const Matrix<float>& level, int perColumn) {
    FeatureImage fi;
    sizeFeatureImage(fi, level.cols, level.rows);
    extractCornerFeatures(fi, level, 3, perColumn);
    return fi.features;
}

// The 2 x 2 means of the smoothed source, exactly; the source untouched.
TEST(HalveImage, HalvesTheSmoothedSourceOfEveryParity) {
    // Rows, then columns. An odd side rounds down, so 5 x 7 gives 2 x 3, and 1 x 9 gives no rows
    // at all: there just the size and the untouched source are checked.
    const int shapes[][2] = {{5, 7}, {6, 8}, {2, 2}, {3, 2}, {1, 9}, {9, 1}, {64, 33}, {97, 640}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]));
        const Matrix<float> src = noise(shape[0], shape[1], 1);
        // A snapshot from before the call. The loop over src below compares every pixel with it,
        // so smoothing the source in place would fail.
        const Matrix<float> before = src;
        Matrix<float> smoothed = src;
        lowPass(smoothed, 3);
        Matrix<float> dst;
        halveImage(src, dst);
        ASSERT_EQ(dst.rows, shape[0] / 2);
        ASSERT_EQ(dst.cols, shape[1] / 2);
        for (int i = 0; i < src.getSize(); ++i) ASSERT_EQ(src.data[i], before.data[i]);
        for (int i = 0; i < dst.rows; ++i) {
            for (int j = 0; j < dst.cols; ++j) {
                // The four values are added from left to right, upper pair first, and scaled last.
                // The comparison is exact, so this order counts wherever a sum rounds.
                const float expected =
                    0.25f * (smoothed[2 * i][2 * j] + smoothed[2 * i][2 * j + 1] +
                             smoothed[2 * i + 1][2 * j] + smoothed[2 * i + 1][2 * j + 1]);
                ASSERT_EQ(dst[i][j], expected) << i << "," << j;
            }
        }
    }
}

// The same bit for bit on the baseline and the AVX2 build, with signed
// zeros (a zero row added to -0 gives +0), infinities and NaNs planted,
// and fractional values whose sums round.
TEST(HalveImage, EveryBuildHalvesTheSmoothedSourceBitForBit) {
    const int shapes[][2] = {{5, 7}, {6, 8}, {2, 2}, {3, 2}, {4, 3}, {1, 9}, {9, 1}, {33, 64}, {61, 97}};
    // The generator runs on through both builds, so they see different random pictures. Each build
    // is held against its own smoothed reference, not against the other build's output.
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> value(-300.0f, 300.0f);
    for (const bool avx2 : {false, true}) {
        // Alive for the whole pass, so the reference smoothing and the halving are both called
        // under the same setting.
        const FilterAvx2Scope build(avx2);
        for (const auto& shape : shapes)
            for (int planted = 0; planted < 3; ++planted) {
                SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]) + " planted " +
                             std::to_string(planted) + (avx2 ? " avx2" : " baseline"));
                Matrix<float> src(shape[0], shape[1]);
                // Three fills: random fractions, nothing but -0, and a repeating ramp of tenths,
                // where for example i = 9 gives 0.2.
                for (int i = 0; i < src.getSize(); ++i)
                    src.data[i] = planted == 0 ? value(rng) : (planted == 1 ? -0.0f : float(i % 7) * 0.1f);
                // The condition leaves the 2 x 2 frame finite, with its ramp of 0 to 0.3. In
                // larger frames the three positions are distinct: with 6 pixels they are 3, 1 and
                // 5.
                if (planted == 2 && src.getSize() > 4) {
                    src.data[src.getSize() / 2] = std::numeric_limits<float>::infinity();
                    src.data[1] = std::numeric_limits<float>::quiet_NaN();
                    src.data[src.getSize() - 1] = -std::numeric_limits<float>::infinity();
                }
                Matrix<float> smoothed = src;
                lowPass(smoothed, 3);
                Matrix<float> dst;
                halveImage(src, dst);
                ASSERT_EQ(dst.rows, shape[0] / 2);
                ASSERT_EQ(dst.cols, shape[1] / 2);
                for (int i = 0; i < dst.rows; ++i)
                    for (int j = 0; j < dst.cols; ++j) {
                        const float expected =
                            0.25f * (smoothed[2 * i][2 * j] + smoothed[2 * i][2 * j + 1] +
                                     smoothed[2 * i + 1][2 * j] + smoothed[2 * i + 1][2 * j + 1]);
                        // Bytes are compared because == would reject a NaN that matches and would
                        // accept +0 in place of -0.
                        ASSERT_EQ(std::memcmp(&dst[i][j], &expected, sizeof(float)), 0)
                            << i << "," << j << ": " << dst[i][j] << " against " << expected;
                    }
            }
    }
}

// Converting and halving in one pass gives the converted frame and its
// halving, bit for bit, for both sample layouts and every parity, into
// fresh or used levels, on the baseline and the AVX2 build; the large
// frames (level 0 streamed out) with rows off the vector boundary.
TEST(HalveImage, ConvertingAndHalvingInOnePassGivesBothLevels) {
    const int shapes[][2] = {{5, 7},    {6, 8},     {2, 2},     {1, 9},  {9, 1},  {0, 4},
                             {64, 33},  {97, 640},  {481, 641}, {512, 513}, {11, 46}, {7, 31}};
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> sample(0, 0xFFFF);
    // Declared outside the loops on purpose: each call receives matrices that still have the size
    // and values of the previous shape, so a missed resize or a pixel left unwritten shows up
    // against the fresh level0 and level1.
    Matrix<float> used0(3, 3), used1(1, 1);
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        for (const auto& shape : shapes)
            for (bool video : {false, true}) {
                SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]) +
                             (video ? " video" : "") + (avx2 ? " avx2" : " baseline"));
                std::vector<uint16_t> samples(static_cast<size_t>(shape[0]) * shape[1]);
                for (uint16_t& s : samples) s = static_cast<uint16_t>(sample(rng));
                Matrix<float> level0, level1;
                convertFrameSamples(samples.data(), shape[1], shape[0], video, level0);
                // The reference takes two separate steps, conversion and then halving, under the
                // same build setting as the combined call.
                halveImage(level0, level1);
                convertAndHalveSamples(samples.data(), shape[1], shape[0], video, used0, used1);
                ASSERT_EQ(used0.rows, level0.rows);
                ASSERT_EQ(used0.cols, level0.cols);
                ASSERT_EQ(used1.rows, level1.rows);
                ASSERT_EQ(used1.cols, level1.cols);
                // Converted samples are whole numbers and not NaN, so == is enough here; level 1
                // holds rounded means and is compared by its bytes.
                for (int i = 0; i < level0.getSize(); ++i) ASSERT_EQ(used0.data[i], level0.data[i]);
                for (int i = 0; i < level1.getSize(); ++i)
                    ASSERT_EQ(std::memcmp(&used1.data[i], &level1.data[i], sizeof(float)), 0) << i;
            }
    }
}

// Halving straight from the samples gives convertAndHalveSamples' level 1,
// bit for bit, on the baseline and the AVX2 build in turn, for both sample
// layouts and every parity (odd widths and heights leave their last column
// and row out), on random samples and on the extremes.
TEST(HalveImage, HalvingStraightFromTheSamplesGivesLevelOne) {
    const int shapes[][2] = {{5, 7}, {6, 8},   {2, 2},    {1, 9},   {9, 1},
                             {0, 4}, {3, 0},   {64, 33},  {97, 641}, {11, 46},
                             {7, 31}, {10, 17}, {40, 1279}};
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> sample(0, 0xFFFF);
    for (const bool avx2 : {false, true}) {
        const FilterAvx2Scope build(avx2);
        // Kept across shapes, layouts and fills, so the result is written over the leftovers of
        // the call before.
        Matrix<float> used(3, 3);
        for (const auto& shape : shapes)
            for (bool video : {false, true})
                for (int fill = 0; fill < 3; ++fill) {
                    SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]) +
                                 (video ? " video" : "") + " fill " + std::to_string(fill) +
                                 (avx2 ? " avx2" : " baseline"));
                    std::vector<uint16_t> samples(static_cast<size_t>(shape[0]) * shape[1]);
                    // Besides random samples, constant frames at both ends of the range: 0 and
                    // 0xFFFF become -32768 and 32767 in the signed layout, and 0 and 255 in the
                    // video layout, which keeps the low byte.
                    for (uint16_t& s : samples)
                        s = fill == 0 ? static_cast<uint16_t>(sample(rng))
                                      : (fill == 1 ? 0 : 0xFFFF);
                    Matrix<float> level0, level1;
                    // Makes the reference level 1 together with a level 0; halveSamples below has
                    // no level 0 to write to.
                    convertAndHalveSamples(samples.data(), shape[1], shape[0], video, level0,
                                           level1);
                    halveSamples(samples.data(), shape[1], shape[0], video, used);
                    ASSERT_EQ(used.rows, level1.rows);
                    ASSERT_EQ(used.cols, level1.cols);
                    for (int i = 0; i < level1.getSize(); ++i)
                        ASSERT_EQ(std::memcmp(&used.data[i], &level1.data[i], sizeof(float)), 0)
                            << i;
                }
    }
}

// A 30 x 30 score map, zero but for the given peaks.
Matrix<float> scoreMap(std::vector<std::pair<std::pair<int, int>, float>> peaks) {
    // Relies on a new Matrix starting at zero. Peaks are given as x, y and score, so {{10, 15}, 5}
    // sets row 15, column 10.
    Matrix<float> score(30, 30);
    for (auto& p : peaks) score[p.first.second][p.first.first] = p.second;
    return score;
}

// Each case pairs a small score map with the full ranked list it must give, as score, x, y. Order
// and count are both checked, so an extra candidate fails as surely as a missing one.
TEST(FeatureCandidates, SelectionRules) {
    struct Case {
        const char* name;
        Matrix<float> score;
        std::vector<FeatureCandidate> expected;
    };
    std::vector<Case> cases;
    // The tie goes on to y: at x = 20 the candidate with y = 15 precedes the one with y = 8, and x
    // = 10 comes last although its y is 15.
    cases.push_back({"equal scores rank the larger x first",
                     scoreMap({{{10, 15}, 5.0f}, {{20, 15}, 5.0f}, {{20, 8}, 5.0f}}),
                     {{5.0f, 20.0f, 15.0f}, {5.0f, 20.0f, 8.0f}, {5.0f, 10.0f, 15.0f}}});
    cases.push_back({"higher score first",
                     scoreMap({{{10, 15}, 7.0f}, {{20, 15}, 5.0f}}),
                     {{7.0f, 10.0f, 15.0f}, {5.0f, 20.0f, 15.0f}}});
    // The limit is strict: 1.1 itself is dropped while 1.2 passes.
    cases.push_back({"score of exactly 1.1 is no candidate",
                     scoreMap({{{10, 15}, 1.1f}, {{20, 15}, 1.2f}}),
                     {{1.2f, 20.0f, 15.0f}}});
    // Both peaks keep five pixels between themselves and every side, so they are not as close to
    // the border as those of the last case; they lie about 14.1 and 13.5 pixels from the middle of
    // the map.
    cases.push_back({"outside the centred disc", scoreMap({{{5, 5}, 9.0f}, {{24, 5}, 9.0f}}), {}});
    // The position moves towards the neighbour by 0.8 times its share of the two scores: 0.8 * 3 /
    // (5 + 3) = 0.3, so x becomes 10.3. The neighbour is no maximum and gives no candidate, and y
    // stays because the pixels above and below are 0.
    cases.push_back({"a lower neighbour in the disc refines",
                     scoreMap({{{10, 10}, 5.0f}, {{11, 10}, 3.0f}}),
                     {{5.0f, float(10 + 0.8 * (3.0f / 8.0f)), 10.0f}}});
    // A pixel equal to its neighbour still counts as a maximum. Each moves 0.8 * 4 / 8 = 0.4
    // towards the other, giving x = 12.6 and 12.4, and the larger x ranks first.
    cases.push_back(
        {"a plateau passes at every pixel",
         scoreMap({{{12, 12}, 4.0f}, {{13, 12}, 4.0f}}),
         {{4.0f, float(13 - 0.8 * 0.5f), 12.0f}, {4.0f, float(12 + 0.8 * 0.5f), 12.0f}}});
    // Usable positions run from 5 to 30 - 6 = 24, so x = 4 and y = 25 each miss by one pixel.
    cases.push_back({"too close to the border", scoreMap({{{4, 15}, 9.0f}, {{15, 25}, 9.0f}}), {}});
    for (const bool avx2 : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (avx2 ? " avx2" : " baseline"));
            const FilterAvx2Scope allowed(avx2);
            const std::vector<FeatureCandidate> got = selectFeatureCandidates(c.score, 30, 30);
            ASSERT_EQ(got.size(), c.expected.size());
            // Scores are the peak values unchanged and must match exactly. The expected
            // coordinates are computed partly in double and then narrowed, so a few units in the
            // last place are allowed.
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].score, c.expected[i].score);
                EXPECT_FLOAT_EQ(got[i].x, c.expected[i].x);
                EXPECT_FLOAT_EQ(got[i].y, c.expected[i].y);
            }
        }
}

// The baseline and the AVX2 build select the same candidates, bit for bit,
// from smoothed noise, plateaus, maps with NaNs and infinities, and odd
// sizes whose rows end off the eight-pixel steps.
TEST(FeatureCandidates, EveryBuildSelectsTheSameCandidates) {
    // 11 x 11 is the smallest size that is not turned away for being under eleven.
    const int shapes[][2] = {{11, 11}, {12, 19}, {37, 53}, {120, 161}, {240, 320}};
    for (const auto& shape : shapes)
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(shape[0]) + "x" + std::to_string(shape[1]) + " kind " +
                         std::to_string(kind));
            Matrix<float> score = noise(shape[0], shape[1], 3 + kind);
            // Integer division leaves the four values 0 to 3, so equal neighbours are frequent and
            // the smoothing below turns larger equal areas into plateaus.
            if (kind == 1)
                for (int i = 0; i < score.getSize(); ++i) score.data[i] = float(int(score.data[i]) / 64);
            lowPass(score, 3);
            // Planted after the smoothing, which would otherwise spread them over their
            // surroundings. The step of 97 is odd, so infinities and NaNs alternate: index 0, 97,
            // 194 and so on.
            if (kind == 2)
                for (int i = 0; i < score.getSize(); i += 97)
                    score.data[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN()
                                          : std::numeric_limits<float>::infinity();
            std::vector<FeatureCandidate> plain;
            {
                // The inner braces end the baseline setting before the second selection, which
                // then runs with whatever the machine normally uses.
                const FilterAvx2Scope baseline(false);
                plain = selectFeatureCandidates(score, shape[1], shape[0]);
            }
            const std::vector<FeatureCandidate> wide =
                selectFeatureCandidates(score, shape[1], shape[0]);
            ASSERT_EQ(plain.size(), wide.size());
            // Two empty lists would be equal and prove nothing, so plain noise on the maps with
            // more than 30 rows has to yield candidates.
            EXPECT_FALSE(kind == 0 && shape[0] > 30 && plain.empty());
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_EQ(std::memcmp(&plain[i], &wide[i], sizeof(FeatureCandidate)), 0) << i;
        }
}

TEST(FeatureCandidates, SmallMapsGiveNone) {
    // One side of 10 is enough for an empty result, whichever side it is. The selection takes
    // width and then height, the reverse of the Matrix constructor.
    EXPECT_TRUE(selectFeatureCandidates(Matrix<float>(10, 30), 30, 10).empty());
    EXPECT_TRUE(selectFeatureCandidates(Matrix<float>(30, 10), 10, 30).empty());
}

TEST(CornerMarks, CollisionKeepsTheFirstRankedAndBordersDrop) {
    Matrix<short> marks(20, 20);
    // A leftover mark at a place no candidate falls on; the count of one below fails unless
    // marking clears the map first.
    marks[3][3] = 7;  // cleared first
    // Positions round to the nearest pixel. The first two both land on (10, 10), where the earlier
    // one stays. The third rounds to x = 4, below the margin of 5, and the last to y = 15, beyond
    // 20 - 6 = 14; cutting off the fraction would have kept it.
    markCandidates(
        marks,
        {{5.7f, 10.2f, 10.0f}, {4.0f, 9.8f, 10.1f}, {9.0f, 4.4f, 12.0f}, {9.0f, 12.0f, 14.6f}}, 20,
        20);
    int marked = 0;
    for (int i = 0; i < 400; ++i) marked += marks.data[i] != 0;
    EXPECT_EQ(marked, 1);
    // The mark is the score as a short: 5.7 is cut to 5. A 4 here would mean that the later
    // candidate had overwritten the first.
    EXPECT_EQ(marks[10][10], 5);
}

TEST(CornerFeatures, LevelsUnderElevenGiveNothing) {
    // The pairs are rows and columns, hence the swapped order in the sizing call. The other side
    // is 40, so the short side alone decides.
    for (auto size : {std::pair<int, int>{10, 40}, std::pair<int, int>{40, 10}}) {
        SCOPED_TRACE(std::to_string(size.first) + " rows");
        FeatureImage fi;
        sizeFeatureImage(fi, size.second, size.first);
        extractCornerFeatures(fi, noise(size.first, size.second, 2), 3, 40);
        EXPECT_TRUE(fi.features.empty());
        for (int i = 0; i < fi.marks.getSize(); ++i) EXPECT_EQ(fi.marks.data[i], 0);
    }
}

TEST(CornerFeatures, FeaturesAreWellFormedInRasterOrder) {
    FeatureImage fi;
    sizeFeatureImage(fi, 64, 48);
    extractCornerFeatures(fi, noise(48, 64, 3), 3, 40);
    ASSERT_FALSE(fi.features.empty());
    int marked = 0;
    for (int i = 0; i < fi.marks.getSize(); ++i) marked += fi.marks.data[i] != 0;
    // Each nonzero mark yields exactly one feature, so none is skipped or described twice.
    EXPECT_EQ(marked, int(fi.features.size()));
    for (size_t i = 0; i < fi.features.size(); ++i) {
        const CornerFeature& f = fi.features[i];
        SCOPED_TRACE(i);
        // Features sit on whole pixels: the fractional position of a candidate serves to choose
        // the marked pixel and is not carried over.
        EXPECT_EQ(f.x, std::floor(f.x));
        EXPECT_EQ(f.y, std::floor(f.y));
        // The patch around a feature reaches five pixels each way, so positions from 5 to size - 6
        // keep it inside the picture: 5 to 58 across and 5 to 42 down.
        EXPECT_GE(f.x, 5);
        EXPECT_LE(f.x, 64 - 6);
        EXPECT_GE(f.y, 5);
        EXPECT_LE(f.y, 48 - 6);
        EXPECT_NE(fi.marks[int(f.y)][int(f.x)], 0);
        // The strict comparison also rules out two features at the same pixel.
        if (i > 0) {
            const CornerFeature& p = fi.features[i - 1];
            EXPECT_TRUE(p.y < f.y || (p.y == f.y && p.x < f.x));
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(f.descriptor[CornerFeature::kBlank + k], 0.0f);
        // The orientation bins are normalised to a total of 0.5, whatever the contrast of the
        // patch; a patch without gradients is the exception and keeps zeros. The tolerance covers
        // the rounding of the sum.
        float sum = 0.0f;
        for (int k = 0; k < CornerFeature::kOrientationBins; ++k)
            sum += f.descriptor[CornerFeature::kOrientation + k];
        EXPECT_NEAR(sum, 0.5f, 1e-5f);
        EXPECT_GE(f.descriptor[CornerFeature::kMean], 0.0f);
        // The mean is stored as mean / 256 * 0.8, so grey values up to 255 stay just below 0.8.
        EXPECT_LE(f.descriptor[CornerFeature::kMean], 0.8f);
        EXPECT_TRUE(std::isfinite(f.descriptor[CornerFeature::kDeviation]));
    }
}

// The level is 400 rows by 40 columns, so one per column allows 40 features and forty per column
// allow 1600. More than 40 have to exist in the uncapped list, or the cap would never come into
// play.
TEST(CornerFeatures, CapIsWidthTimesPerColumn) {
    const Matrix<float> level = noise(400, 40, 4);
    const std::vector<CornerFeature> all = featuresOf(level, 40);
    ASSERT_GT(all.size(), 40u);
    const std::vector<CornerFeature> capped = featuresOf(level, 1);
    EXPECT_LE(capped.size(), 40u);
    // Fewer than 40 is accepted because candidates that round to the same pixel share one mark.
    EXPECT_GT(capped.size(), 30u);
    for (const CornerFeature& f : capped) {
        bool found = false;
        // Compares positions only: the cap may take features away but must not bring in new
        // places.
        for (const CornerFeature& g : all) found = found || (g.x == f.x && g.y == f.y);
        EXPECT_TRUE(found);
    }
}

TEST(CornerFeatures, FlatPatchGivesZeroOrientationNotNaN) {
    FeatureImage fi;
    sizeFeatureImage(fi, 20, 20);
    // Fills the whole picture with one value. The mark is planted by hand and the description
    // called directly, since a flat picture would offer no corner to extract.
    fi.image = 100.0f;
    fi.marks[10][10] = 3;
    describeMarkedCorners(fi);
    ASSERT_EQ(fi.features.size(), 1u);
    const CornerFeature& f = fi.features[0];
    EXPECT_EQ(f.x, 10.0f);
    // 100 / 256 * 0.8 = 0.3125.
    EXPECT_FLOAT_EQ(f.descriptor[CornerFeature::kMean], 100.0f / 256.0f * 0.8f);
    EXPECT_EQ(f.descriptor[CornerFeature::kDeviation], 0.0f);
    for (int k = 0; k < CornerFeature::kOrientationBins; ++k) {
        // Without gradients the bins total 0, and dividing by that total would give NaN.
        EXPECT_EQ(f.descriptor[CornerFeature::kOrientation + k], 0.0f);
    }
}

TEST(CornerFeatures, MisSizedMatricesAreRefused) {
    FeatureImage fi;
    sizeFeatureImage(fi, 20, 20);
    // The matrices stay 20 x 20 while the width now says 21; indexing rows by that width would run
    // past their end.
    fi.width = 21;
    EXPECT_ANY_THROW(extractCornerFeatures(fi, Matrix<float>(), 3, 40));
}

// The offset 0x8000 makes both sample layouts give the same picture: 200 is stored as 0x80C8,
// which is 200 after subtracting 32768 and also 200 as the low byte.
std::vector<uint16_t> frameSamples(int width, int height, unsigned seed) {
    const Matrix<float> values = noise(height, width, seed);
    std::vector<uint16_t> samples(values.getSize());
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(0x8000 + int(values.data[i]));
    return samples;
}

// A failed ASSERT leaves this helper only, not the calling test, which is marked as failed but
// goes on.
void expectSameRecord(const Canny6EdgeRecord& a, const Canny6EdgeRecord& b) {
    for (int k = 0; k < Canny6EdgeRecord::kLevels; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(a.levels[k].rows, b.levels[k].rows);
        ASSERT_EQ(a.levels[k].cols, b.levels[k].cols);
        for (int i = 0; i < a.levels[k].getSize(); ++i)
            ASSERT_EQ(a.levels[k].data[i], b.levels[k].data[i]);
        // Exactly the compared level has a feature image. The pointers are dereferenced below, so
        // this has to be asserted first.
        ASSERT_EQ(a.featureImages[k] != nullptr, k == a.level);
        ASSERT_EQ(b.featureImages[k] != nullptr, k == b.level);
    }
    const auto& fa = a.featureImages[a.level]->features;
    const auto& fb = b.featureImages[b.level]->features;
    ASSERT_EQ(fa.size(), fb.size());
    for (size_t i = 0; i < fa.size(); ++i)
        EXPECT_EQ(std::memcmp(&fa[i], &fb[i], sizeof(CornerFeature)), 0);
    const RobustEstimator& e = *a.estimators[a.level];
    EXPECT_EQ(e.width, a.levels[a.level].cols);
    EXPECT_EQ(e.height, a.levels[a.level].rows);
}

}  // namespace

// Four or eight pixels' votes at once are one pixel's, bit for bit: on
// random gradients of several scales and on zeros, signed zeros, the axes,
// huge, tiny, infinite and NaN components.
TEST(GradientVotes, FourOrEightAtOnceEqualOneByOne) {
    // Special values are paired with each other in both components, 11 * 11 = 121 pairs. In float
    // the square of 3e38 overflows and that of 1e-30 vanishes, so the extremes of the arithmetic
    // are covered too.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    std::vector<float> gx, gy;
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-38f, 3e38f, -3e38f, inf, -inf, nan};
    for (float x : special)
        for (float y : special) {
            gx.push_back(x);
            gy.push_back(y);
        }
    std::mt19937 rng(41);
    for (float scale : {1.0f, 255.0f, 1e4f})
        for (int k = 0; k < 4000; ++k) {
            std::uniform_real_distribution<float> value(-scale, scale);
            gx.push_back(value(rng));
            gy.push_back(value(rng));
        }
    // 121 + 3 * 4000 = 12121 pairs leave a remainder of 1, so seven fillers make 12128 and the
    // last group of eight is full. Without them the final random pair would be missed at shift 0.
    while (gx.size() % 8 != 0) {
        gx.push_back(2.0f);
        gy.push_back(-3.0f);
    }
    for (const int width : {4, 8}) {
        // The eight-wide version must not be called on a processor without AVX2; the four-wide one
        // is tested everywhere.
        if (width == 8 && !cpu_has_avx2()) continue;
        // The inputs once more one pixel later: each pixel in two lanes.
        for (size_t shift = 0; shift < 2; ++shift)
            for (size_t k = shift; k + width <= gx.size(); k += width) {
                // Sized for eight lanes and used for four as well. The low weight is a double and
                // the high weight a float, as in GradientVote, so the bytes can be compared
                // directly.
                double low[8];
                float high[8];
                int bin[8];
                if (width == 4)
                    gradientVotes4(&gx[k], &gy[k], low, high, bin);
                else
                    gradientVotes8(&gx[k], &gy[k], low, high, bin);
                for (int lane = 0; lane < width; ++lane) {
                    const GradientVote one = gradientVote(gx[k + lane], gy[k + lane]);
                    SCOPED_TRACE(::testing::Message()
                                 << width << " at once: " << gx[k + lane] << ", " << gy[k + lane]);
                    ASSERT_EQ(std::memcmp(&low[lane], &one.lowWeight, sizeof(double)), 0);
                    ASSERT_EQ(std::memcmp(&high[lane], &one.highWeight, sizeof(float)), 0);
                    ASSERT_EQ(bin[lane], one.bin);
                }
            }
    }
}

// The patch mean and deviation are those of the plain float sums in disc
// order, also for values beyond the grey range (where the sums round).
TEST(CornerFeatures, PatchMeanAndDeviationFollowThePlainFloatSums) {
    // With plain grey values the squares of the 81 disc pixels total at most 81 * 65025 = 5267025,
    // below 2^24, so float sums are exact. At scale 150 a value reaches 38250, whose square,
    // 1463062500, still fits an int32_t but makes the float sums round.
    struct Case {
        float scale, offset;
    } cases[] = {{1.0f, 0.0f}, {3.0f, -200.0f}, {150.0f, -20000.0f}, {150.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Matrix<float> level = noise(60, 80, 23);
        for (int i = 0; i < level.getSize(); ++i) level.data[i] = level.data[i] * c.scale + c.offset;
        FeatureImage fi;
        sizeFeatureImage(fi, level.cols, level.rows);
        extractCornerFeatures(fi, level, 3, 4);
        ASSERT_FALSE(fi.features.empty());
        for (const CornerFeature& f : fi.features) {
            const int x = static_cast<int>(f.x), y = static_cast<int>(f.y);
            float n = 0.0f, sum = 0.0f, sumSq = 0.0f;
            // Row by row from the top, left to right. Once the sums round, another order could
            // give other last bits.
            for (int dr = -5; dr <= 5; ++dr)
                for (int dc = -5; dc <= 5; ++dc) {
                    // The rim belongs to the disc: (3, 4) gives exactly 25 and counts, (4, 4)
                    // gives 32 and does not.
                    if (dc * dc + dr * dr > 25) continue;
                    // Read from fi.image, the picture the descriptors are computed from, with the
                    // fraction cut off towards zero before summing.
                    const int32_t v = static_cast<int32_t>(fi.image.data[(y + dr) * fi.width + x + dc]);
                    n += 1.0f;
                    sum += static_cast<float>(v);
                    sumSq += static_cast<float>(v * v);
                }
            const float mean = sum / n;
            // Rounding can push the difference slightly below 0, and the square root would then be
            // NaN.
            const float variance = std::max(sumSq / n - mean * mean, 0.0f);
            // 0.00390625 is 1 / 256 and exact in float, but 0.8 is a double, so the last product
            // is formed in double and then narrowed. A float 0.8f could change the last bit.
            EXPECT_EQ(f.descriptor[CornerFeature::kMean],
                      static_cast<float>((mean * 0.00390625f) * 0.8));
            EXPECT_EQ(f.descriptor[CornerFeature::kDeviation],
                      std::sqrt(std::sqrt(variance) * 0.00390625f));
        }
    }
}

TEST(EdgeRecord, LevelsFeaturesAndEstimatorOfTheComparedLevel) {
    const std::vector<uint16_t> samples = frameSamples(640, 480, 5);
    Canny6EdgeRecord record;
    // Level 1 is compared and no deeper one is asked for, so levels 0 and 1 are held and the other
    // three stay empty.
    buildEdgeRecord6(record, 640, 480, samples.data(), false, 1);
    const int rows[] = {480, 240, 0, 0, 0};
    for (int k = 0; k < Canny6EdgeRecord::kLevels; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(record.levels[k].rows, rows[k]);
        EXPECT_EQ(record.levels[k].cols, k < 2 ? 640 >> k : 0);
        EXPECT_EQ(record.estimators[k] != nullptr, k == 1);
    }
    // Level 0 stays the unsmoothed frame.
    EXPECT_EQ(record.levels[0][7][9], float(samples[7 * 640 + 9]) - 32768.0f);
    EXPECT_FALSE(record.featureImages[1]->features.empty());
    // These are the settings for a compared level of 320 x 240.
    EXPECT_EQ(record.estimators[1]->RDIST, 10);
    EXPECT_EQ(record.estimators[1]->cellSize, 40);
}

TEST(EdgeRecord, BuildingIntoAUsedRecordGivesAFreshRecord) {
    const std::vector<uint16_t> first = frameSamples(320, 240, 6),
                                second = frameSamples(320, 240, 7);
    Canny6EdgeRecord used, fresh;
    // The same record takes two different frames of one size, so sizes cannot reveal leftovers;
    // only the contents compared below can.
    buildEdgeRecord6(used, 320, 240, first.data(), false, 0);
    buildEdgeRecord6(used, 320, 240, second.data(), false, 0);
    buildEdgeRecord6(fresh, 320, 240, second.data(), false, 0);
    expectSameRecord(used, fresh);
    // Another size and level replace everything; levels built deeper for
    // the debug panels go again when they are not asked for.
    const std::vector<uint16_t> wide = frameSamples(600, 100, 8);
    Canny6EdgeRecord freshWide;
    buildEdgeRecord6(used, 600, 100, wide.data(), true, 1, 3);
    // Each halving rounds down: 600, 300, 150, 75 across and 100, 50, 25, 12 down.
    EXPECT_EQ(used.levels[3].cols, 75);
    EXPECT_EQ(used.levels[3].rows, 12);
    buildEdgeRecord6(used, 600, 100, wide.data(), true, 1);
    buildEdgeRecord6(freshWide, 600, 100, wide.data(), true, 1);
    expectSameRecord(used, freshWide);
}

// The step's records leave level 0 out unless it is compared, level 1 when
// neither it nor level 0 is read and a deeper one is made, and the feature
// image's derivative maps: every other level, the features and the
// estimator are those of the full record, also when the record was used
// before at another size or with those levels held.
TEST(EdgeRecord, RecordsWithoutTheFrameLevelHoldTheSameComparedLevel) {
    struct Case {
        int width, height, level, deepest;
        bool videoFormat;
    };
    // Width, height, compared level, deepest level, layout. The deepest level may be smaller than
    // the compared one, and 3 x 3 shrinks to 1 x 1 and then to nothing, which makes the compared
    // level empty.
    const Case cases[] = {
        {640, 480, 1, 0, false}, {640, 480, 1, 2, true},  {1280, 720, 2, 2, false},
        {320, 240, 0, 0, false}, {320, 240, 0, 2, true},  {601, 97, 1, 3, false},
        {97, 61, 4, 4, true},    {1030, 250, 2, 0, true}, {1280, 720, 2, 0, true},
        {1280, 720, 3, 2, true}, {641, 483, 2, 0, true},  {66, 45, 2, 1, true},
        {7, 5, 2, 0, true},      {3, 3, 2, 0, true},      {640, 480, 1, 0, true},
        {1280, 720, 2, 2, true}};
    Canny6EdgeRecord used;  // built into again and again, as the step does
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " level " +
                     std::to_string(c.level) + " deepest " + std::to_string(c.deepest));
        const std::vector<uint16_t> samples = frameSamples(c.width, c.height, 9);
        Canny6EdgeRecord full;
        buildEdgeRecord6(full, c.width, c.height, samples.data(), c.videoFormat, c.level,
                         c.deepest);
        // The final false asks for the reduced record; everything else is as in the full build.
        buildEdgeRecord6(used, c.width, c.height, samples.data(), c.videoFormat, c.level,
                         c.deepest, false);
        ASSERT_EQ(used.level, c.level);
        EXPECT_EQ(used.levels[0].rows, c.level == 0 ? c.height : 0);
        EXPECT_EQ(used.levels[0].cols, c.level == 0 ? c.width : 0);
        // The number of levels made, counting level 0: comparing level 2 with a deepest of 0 makes
        // 3.
        const int built = std::max(c.level, c.deepest) + 1;
        // Level 1 is missing only if a deeper level can be made without it, which takes the video
        // layout and AVX2. For 1280 x 720, level 2, deepest 0, video, it is left out on an AVX2
        // machine; with deepest 1 it was asked for and stays.
        const bool levelOneHeld =
            c.level <= 1 || c.deepest == 1 || built < 3 || !(c.videoFormat && cpu_has_avx2());
        EXPECT_EQ(used.levels[1].rows, levelOneHeld ? full.levels[1].rows : 0);
        EXPECT_EQ(used.levels[1].cols, levelOneHeld ? full.levels[1].cols : 0);
        // Starts at the first level the reduced record holds; the ones before it were checked
        // above for their size alone.
        for (int k = c.level == 0 ? 0 : (levelOneHeld ? 1 : 2); k < Canny6EdgeRecord::kLevels;
             ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(used.levels[k].rows, full.levels[k].rows);
            ASSERT_EQ(used.levels[k].cols, full.levels[k].cols);
            const size_t bytes = sizeof(float) * static_cast<size_t>(full.levels[k].getSize());
            // An empty level has nothing to compare, and its data pointer need not be valid for
            // memcmp.
            if (bytes > 0) {
                EXPECT_EQ(std::memcmp(used.levels[k].data, full.levels[k].data, bytes), 0);
            }
        }
        for (int k = 0; k < Canny6EdgeRecord::kLevels; ++k) {
            ASSERT_EQ(used.featureImages[k] != nullptr, k == c.level);
            ASSERT_EQ(used.estimators[k] != nullptr, k == c.level);
        }
        const auto& fu = used.featureImages[c.level]->features;
        const auto& ff = full.featureImages[c.level]->features;
        ASSERT_EQ(fu.size(), ff.size());
        for (size_t i = 0; i < fu.size(); ++i)
            EXPECT_EQ(std::memcmp(&fu[i], &ff[i], sizeof(CornerFeature)), 0) << i;
        const RobustEstimator& eu = *used.estimators[c.level];
        const RobustEstimator& ef = *full.estimators[c.level];
        EXPECT_EQ(eu.width, ef.width);
        EXPECT_EQ(eu.height, ef.height);
        EXPECT_EQ(eu.RDIST, ef.RDIST);
        EXPECT_EQ(eu.cellSize, ef.cellSize);
    }
}
