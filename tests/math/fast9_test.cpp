/*
 * Checks a FAST-9 corner detector against slow scalar code that applies the corner rule directly.
 * referenceIsCorner and referenceScore give the expected result for one pixel, and referenceDetect
 * repeats the first over a picture in row order. The tests build pixels by hand or from fixed
 * seeds, so a failing case comes back on the next run, then compare what the library's detection,
 * scoring and map functions produce with those references. Kernels that take circle offsets need
 * fastCircleOffsets called first with the stride of the same picture, and vector kernels beyond
 * SSE2 run only after a processor check. Lists and score arrays returned by the library are
 * released here with free.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "fast9.h"
#include "fast9_map_row.h"
#include "fast9_row.h"
#include "fast9_score.h"

namespace {

// Circle positions, written out independently of the library's table.
const int kDx[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
// Read in step with kDx: k walks round the circle from (0, 3), so k and k + 1 are neighbours and k
// + 8 is the opposite point. The run checks depend on that order, since a reordering would name
// the same 16 points but change which samples count as consecutive.
const int kDy[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

// A 7 x 7 neighbourhood (stride 9, so the stride matters) around one centre.
struct Circle {
    // Two spare columns follow the seven used ones. Position 0 therefore lies 3 * 9 = 27 elements
    // from the centre, where a stride of 7 would wrongly give 21.
    static constexpr int kStride = 9;
    std::vector<int16_t> pixels = std::vector<int16_t>(7 * kStride, 0);
    int32_t offsets[16];

    // The ring must hold 16 values in the order of kDx and kDy. The samples inside the circle,
    // which the rule ignores, stay 0.
    Circle(int centre, const std::vector<int>& ring) {
        fastCircleOffsets(offsets, kStride);
        at(0, 0) = int16_t(centre);
        for (int k = 0; k < 16; ++k) at(kDx[k], kDy[k]) = int16_t(ring[k]);
    }
    // Takes dx and dy from -3 to 3. The centre is element 3 * 9 + 3 = 30, and the corners of the
    // square are elements 0 and 60 of the 63.
    int16_t& at(int dx, int dy) { return pixels[(3 + dy) * kStride + 3 + dx]; }
    // Points into this object's own vector, so it is valid only while the Circle lives. The
    // offsets are added to this pointer, and three rows and columns exist on each side of it.
    const int16_t* centre() const { return pixels.data() + 3 * kStride + 3; }
};

// The rule itself: 9 cyclically consecutive samples beyond c +- t.
bool referenceIsCorner(int c, const std::vector<int>& ring, int t) {
    // The threshold is taken literally here. With t = -10 a flat ring of 100 around 100 would
    // pass, because 100 > 90, so tests that use negative thresholds raise them to 0 before
    // calling.
    for (int sense : {1, -1})
        for (int start = 0; start < 16; ++start) {
            bool run = true;
            for (int k = 0; k < 9 && run; ++k) {
                // The modulo lets a run cross the end of the table: start 12 reads positions 12 to
                // 15 and then 0 to 4.
                const int v = ring[(start + k) % 16];
                // Both comparisons are strict, so a sample exactly at c + t or c - t ends the run.
                // The sums are made in int: 32760 + 40 is 32800 here, where 16-bit arithmetic
                // would wrap to a negative bound.
                run = sense > 0 ? v > c + t : v < c - t;
            }
            if (run) return true;
        }
    return false;
}

// Largest over starts and senses of the run's smallest contrast, minus 1,
// limited to [threshold, 254]; 255 from 255 on.
int referenceScore(int c, const std::vector<int>& ring, int threshold) {
    // Returning first also keeps a threshold as large as INT_MAX out of the rest of the
    // calculation.
    if (threshold >= 255) return 255;
    // Unlike referenceIsCorner, this function raises negative thresholds itself, so callers can
    // pass them unchanged.
    threshold = std::max(threshold, 0);
    int best = INT_MIN;
    for (int sense : {1, -1})
        for (int start = 0; start < 16; ++start) {
            int smallest = INT_MAX;
            // Multiplying by the sense makes contrast positive for darker runs too: a sample of 40
            // around 100 gives -1 * (40 - 100) = 60. The weakest of the nine samples decides, as
            // the run fails once that one no longer passes.
            for (int k = 0; k < 9; ++k) smallest = std::min(smallest, sense * (ring[(start + k) % 16] - c));
            // The 1 comes off because the rule is strict. A run of 150 around 100 has contrast 50
            // and passes at threshold 49, since 150 > 149, but not at 50.
            best = std::max(best, smallest - 1);
        }
    // A pixel that is no corner at the threshold has a best value below it, so it comes out as the
    // threshold itself rather than 0. The threshold is at most 254 by now, so the two limits
    // cannot cross.
    return std::min(std::max(best, threshold), 254);
}

// A flat ring puts all 16 samples at one value, which tests a bound without any question of run
// length.
std::vector<int> ringOf(int value) { return std::vector<int>(16, value); }

// The run wraps past position 15: first 12 with length 9 sets 12 to 15 and 0 to 4. A length of 8
// gives the longest run that must still fail.
std::vector<int> ringWithRun(int base, int runValue, int first, int length) {
    std::vector<int> ring = ringOf(base);
    for (int k = 0; k < length; ++k) ring[(first + k) % 16] = runValue;
    return ring;
}

TEST(FastCircle, OffsetsFollowTheCircleForAnyStride) {
    // 7 is the narrowest picture that holds a whole circle, and the odd 1921 would expose an
    // offset table that assumes an even or aligned stride.
    for (int stride : {7, 640, 1921}) {
        int32_t offsets[16];
        fastCircleOffsets(offsets, stride);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(offsets[k], kDy[k] * stride + kDx[k]) << k;
    }
}

// Works on long so that bounds outside 16 bits arrive intact and are limited instead of wrapping:
// 32767 + 70000 = 102767 becomes 32767, not some unrelated sample.
int16_t clampToSample(long v) { return int16_t(std::min(32767L, std::max(-32768L, v))); }

// Random circle around the bounds: samples at c +- t, c +- (t + 1), the
// 16-bit extremes, -1 (stored 0xFFFF) or anything, leaning to one sense so
// that runs of 9 are common.
struct RandomCircle {
    // Centre and ring are kept as int, but their values fit a 16-bit sample, so storing them in a
    // Circle loses nothing. The threshold may lie far outside that range.
    int centre;
    std::vector<int> ring;
    int threshold;
};

// The result depends on the order and number of draws from rng. Adding or moving a draw changes
// the circles that follow it, and with them the corner count that the segment test bounds.
RandomCircle drawCircle(std::mt19937& rng) {
    const int thresholds[] = {0, 1, 2, 20, 100, 254, 255, 1000, 32767, 40000, 65534, 65535, 70000};
    RandomCircle c;
    c.threshold = thresholds[rng() % (sizeof(thresholds) / sizeof(thresholds[0]))];
    const int centres[] = {0, 100, -1, 32767, -32768, 32760, -32760};
    // One centre in three comes from the table, which favours values near the ends of the range,
    // where c + t or c - t no longer fits 16 bits.
    c.centre = rng() % 3 == 0 ? centres[rng() % 7] : int(int16_t(rng()));
    const long t = c.threshold, base = c.centre;
    // A single lean is drawn for the whole circle. Were it drawn per sample, brighter and darker
    // samples would mix and nine passing in a row would be rare.
    const long lean = rng() % 2 ? 1 : -1;
    for (int k = 0; k < 16; ++k) {
        long v;
        switch (rng() % 8) {
            // Exactly on the bound, which must not count as beyond it.
            case 0: v = base + lean * t; break;
            // Three cases in eight go 1 to 3 past the bound on the leaning side, making runs
            // likely. Limiting can undo this: centre 32760 with t = 1000 asks for at least 33761,
            // gets 32767, and so does not pass.
            case 1: case 2: case 3: v = base + lean * (t + 1 + long(rng() % 3)); break;
            // Just beyond the opposite bound: it passes on its own but breaks a run of the leaning
            // sense, so code that merges the two senses would find false corners.
            case 4: v = base - lean * (t + 1); break;
            case 5: v = rng() % 2 ? 32767 : -32768; break;
            case 6: v = -1; break;
            default: v = int16_t(rng()); break;
        }
        c.ring.push_back(clampToSample(v));
    }
    return c;
}

TEST(FastSegmentTest, AgreesWithTheRunOfNineRuleOnRandomCircles) {
    std::mt19937 rng(17);
    int corners = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        const RandomCircle c = drawCircle(rng);
        const Circle image(c.centre, c.ring);
        const bool expected = referenceIsCorner(c.centre, c.ring, c.threshold);
        ASSERT_EQ(fastIsCorner(image.centre(), image.offsets, c.threshold), expected)
            << "trial " << trial << " centre " << c.centre << " threshold " << c.threshold;
        // Adds 1 for a corner and 0 otherwise, for the balance check after the loop.
        corners += expected;
    }
    // Without these limits the test could pass on circles that nearly all give the same answer,
    // and a function returning a constant would hardly be noticed.
    EXPECT_GT(corners, 5000);  // both outcomes well represented
    EXPECT_LT(corners, 190000);
}

TEST(FastCornerScore, EqualsTheLargestPassingThresholdOnRandomCircles) {
    std::mt19937 rng(29);
    for (int trial = 0; trial < 100000; ++trial) {
        RandomCircle c = drawCircle(rng);
        const int thresholds[] = {-5, 0, 3, 20, 120, 254, 255, 300, INT_MAX};
        // The ring was drawn around another threshold, so the score often lies well away from this
        // one. Values such as 300 and INT_MAX must give 255 without c + threshold overflowing.
        c.threshold = thresholds[rng() % 9];
        const Circle image(c.centre, c.ring);
        ASSERT_EQ(fastCornerScore(image.centre(), image.offsets, c.threshold),
                  referenceScore(c.centre, c.ring, c.threshold))
            << "trial " << trial << " centre " << c.centre << " threshold " << c.threshold;
    }
}

TEST(FastSegmentTest, NegativeThresholdCountsAsZero) {
    const Circle flat(100, ringOf(100));
    // Taken literally, -10 would make a flat patch a corner, because 100 > 90. Treated as 0, the
    // bound is 100 and nothing exceeds it.
    EXPECT_FALSE(fastIsCorner(flat.centre(), flat.offsets, -10));
    EXPECT_EQ(fastCornerScore(flat.centre(), flat.offsets, -10), 0);
    // Nine samples only 1 above the centre pass at threshold 0, so a negative threshold still
    // finds the weakest possible corner.
    const Circle run(100, ringWithRun(100, 101, 3, 9));
    EXPECT_TRUE(fastIsCorner(run.centre(), run.offsets, -10));
}

TEST(FastCornerScore, KnownNeighbourhoods) {
    struct Case {
        const char* name;
        int centre;
        std::vector<int> ring;
        int threshold;
        bool corner;
        int score;
    };
    // Rows whose corner is false expect the threshold as score. The darker run has contrast 60,
    // hence 59, and a contrast of 60000 is limited to 254. In the last row 100 - (-1) = 101 gives
    // 100, while reading the sample as unsigned 65535 would make it a bright run and give 254.
    const Case cases[] = {
        {"nine brighter at 0..8", 100, ringWithRun(100, 150, 0, 9), 20, true, 49},
        {"eight brighter at 0..7", 100, ringWithRun(100, 150, 0, 8), 20, false, 20},
        {"darker run wrapping 12..4", 100, ringWithRun(100, 40, 12, 9), 20, true, 59},
        {"all at c + t", 100, ringOf(120), 20, false, 20},
        {"all at c + t + 1", 100, ringOf(121), 20, true, 20},
        {"all at c - t", 100, ringOf(80), 20, false, 20},
        {"all at c - t - 1", 100, ringOf(79), 20, true, 20},
        {"flat at threshold 0", 100, ringOf(100), 0, false, 0},
        {"nine one above at threshold 0", 100, ringWithRun(100, 101, 5, 9), 0, true, 0},
        {"upper bound above 32767", 32760, ringOf(32767), 40, false, 40},
        {"contrast beyond 255", -30000, ringWithRun(-30000, 30000, 4, 9), 20, true, 254},
        {"scored at 254", -30000, ringWithRun(-30000, 30000, 4, 9), 254, true, 254},
        {"scored at 255", -30000, ringWithRun(-30000, 30000, 4, 9), 255, true, 255},
        {"no corner scored at 255", 100, ringOf(100), 255, false, 255},
        {"0xFFFF is -1", 100, ringWithRun(100, int16_t(0xFFFF), 7, 9), 20, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Circle image(c.centre, c.ring);
        // Both functions see the same circle, so the yes-or-no answer and the score are checked
        // for agreement with each other as well as with the table.
        EXPECT_EQ(fastIsCorner(image.centre(), image.offsets, c.threshold), c.corner);
        EXPECT_EQ(fastCornerScore(image.centre(), image.offsets, c.threshold), c.score);
    }
}

// A textured test picture: smooth blobs, hard-edged blocks and noise, with
// some samples at the 16-bit extremes.
std::vector<int16_t> texturedImage(int width, int height, int stride, unsigned seed) {
    // The stride must be at least the width. Elements past the width keep the fill 0x5A5A, far
    // brighter than the texture, so a circle that strays into the padding is likely to change a
    // result.
    std::mt19937 rng(seed);
    std::vector<int16_t> image(size_t(height) * stride, int16_t(0x5A5A));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Gives blocks 5 wide and 4 high at 0, 60 or 120 plus noise of 0 to 39, so ordinary
            // samples lie between 0 and 159.
            int v = ((x / 5 + y / 4) % 3) * 60 + int(rng() % 40);
            // About one sample in 97 becomes an extreme, giving isolated pixels with contrast far
            // beyond 255.
            if (rng() % 97 == 0) v = rng() % 2 ? 32767 : -32768;
            image[size_t(y) * stride + x] = int16_t(v);
        }
    return image;
}

// The pixel must be at least 3 away from each edge, as nothing is checked here and a negative row
// would turn into a huge index.
std::vector<int> ringAt(const std::vector<int16_t>& image, int stride, int x, int y) {
    std::vector<int> ring(16);
    for (int k = 0; k < 16; ++k) ring[k] = image[size_t(y + kDy[k]) * stride + x + kDx[k]];
    return ring;
}

std::vector<FastCorner> referenceDetect(const std::vector<int16_t>& image, int width, int height,
                                        int stride, int threshold) {
    std::vector<FastCorner> corners;
    // Three pixels on each side are left out, since their circles would leave the picture. A width
    // or height of 6 or less gives an empty list, and 7 x 7 leaves the single pixel (3, 3).
    for (int y = 3; y < height - 3; ++y)
        for (int x = 3; x < width - 3; ++x)
            if (referenceIsCorner(image[size_t(y) * stride + x], ringAt(image, stride, x, y),
                                  threshold))
                corners.push_back(FastCorner{x, y});
    return corners;
}

struct Frame {
    int width, height, stride;
};

// A detected list against the rule's corners, in order.
testing::AssertionResult sameCorners(const FastCorner* list, int32_t count,
                                     const std::vector<FastCorner>& expected) {
    // The order of checks matters: the pointer and then the count must be right before list
    // elements are read. It stops at the first difference, so a wrong large frame gives one
    // message instead of thousands.
    if (list == nullptr) return testing::AssertionFailure() << "no list";
    if (count != int32_t(expected.size()))
        return testing::AssertionFailure() << count << " corners, the rule has " << expected.size();
    for (int32_t i = 0; i < count; ++i)
        if (list[i].x != expected[i].x || list[i].y != expected[i].y)
            return testing::AssertionFailure()
                   << "corner " << i << " at " << list[i].x << "," << list[i].y
                   << ", the rule's at " << expected[i].x << "," << expected[i].y;
    return testing::AssertionSuccess();
}

TEST(FastDetect, ListsEveryPassingPixelInRowOrder) {
    // Widths 7, 8, 13, 14 and 15 leave 1, 2, 7, 8 and 9 pixels to test per row, around the size of
    // a small vector block. Strides 20, 45 and 103 add padding that must not be scanned.
    const Frame frames[] = {{7, 7, 7}, {8, 9, 8}, {13, 10, 13}, {14, 12, 20}, {15, 11, 15},
                            {31, 17, 31}, {40, 23, 45}, {64, 48, 64}, {101, 37, 103}};
    unsigned seed = 1;
    for (const Frame& f : frames)
        for (int threshold : {0, 20, 70, 40000}) {
            SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height) + " stride " +
                         std::to_string(f.stride) + " threshold " + std::to_string(threshold));
            const auto image = texturedImage(f.width, f.height, f.stride, seed++);
            // Starts at -1, which no list size equals, so a count that was never written cannot
            // pass as zero corners.
            int32_t count = -1;
            FastCorner* list = fastDetect(image.data(), f.width, f.height, f.stride, threshold, &count);
            ASSERT_NE(list, nullptr);
            const auto expected = referenceDetect(image, f.width, f.height, f.stride, threshold);
            // Must stop the test on a mismatch, because count bounds the loop that indexes both
            // lists.
            ASSERT_EQ(count, int32_t(expected.size()));
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(list[i].x, expected[i].x) << i;
                EXPECT_EQ(list[i].y, expected[i].y) << i;
            }
            std::free(list);
        }
}

// Samples only at the bounds around `centre`: c, c +- t, c +- (t + 1), the
// 16-bit extremes and -1, so the vector test meets every edge case.
std::vector<int16_t> boundsImage(int width, int height, int centre, int t, unsigned seed) {
    std::mt19937 rng(seed);
    // The first five values depend on centre and t, the last three are fixed. They are held as
    // long and limited on storing, so centre 32760 with t = 40 yields 32767 for both upper values.
    const long values[] = {centre, centre + t, centre + t + 1L, centre - t, centre - t - 1L,
                           32767, -32768, -1};
    std::vector<int16_t> image(size_t(width) * height);
    // Two draws in three pick from the first five values and the rest from all eight, so about
    // seven samples in eight lie at the bounds.
    for (int16_t& v : image) v = clampToSample(rng() % 3 ? values[rng() % 5] : values[rng() % 8]);
    return image;
}

TEST(FastDetect, VectorScanAgreesAtTheBounds) {
    struct Case {
        int centre, threshold;
    };
    // The large thresholds sit at the edge of what can pass. From -32768 at 65534 the bound is
    // 32766, so only 32767 is beyond it. At 65535 no two 16-bit samples differ by enough, and the
    // list must be empty.
    const Case cases[] = {{100, 20}, {100, 0}, {32760, 40}, {-32760, 40}, {-1, 1},
                          {0, 32767}, {-32768, 65534}, {32767, 65535}, {100, -3}};
    unsigned seed = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.centre) + " threshold " + std::to_string(c.threshold));
        // Each row has 55 pixels to test, which blocks of 8, 16 or 32 do not divide, so there is
        // always a remainder to handle.
        const int width = 61, height = 40;
        const auto image = boundsImage(width, height, c.centre, std::max(c.threshold, 0), seed++);
        int32_t count = 0;
        FastCorner* list = fastDetect(image.data(), width, height, width, c.threshold, &count);
        ASSERT_NE(list, nullptr);
        // The library gets the raw threshold and the reference the raised one, so the -3 case
        // shows that negative thresholds are detected as 0.
        const auto expected = referenceDetect(image, width, height, width, std::max(c.threshold, 0));
        ASSERT_EQ(count, int32_t(expected.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(list[i].x, expected[i].x) << i;
            EXPECT_EQ(list[i].y, expected[i].y) << i;
        }
        std::free(list);
    }
}

TEST(FastRowKernels, EachInstructionSetAgreesWithTheRule) {
    std::vector<std::pair<const char*, FastRowScan>> kernels = {{"SSE2", fastScanRowSse2}};
    // The check has to come before the kernel is called, since running instructions the processor
    // lacks would end the whole test program. SSE2 needs none on x86-64.
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"AVX2", fastScanRowAvx2});
    if (__builtin_cpu_supports("avx512bw")) kernels.push_back({"AVX-512", fastScanRowAvx512});
    const int width = 53, height = 12;
    const auto image = boundsImage(width, height, 100, 20, 41);
    int32_t offsets[16];
    fastCircleOffsets(offsets, width);
    // Whole rows, stretches shorter than one vector, and ones ending off a block.
    const std::pair<int, int> stretches[] = {{3, width - 3}, {5, 12}, {4, 37}, {20, 21}};
    for (const auto& [name, scan] : kernels)
        for (const auto& [begin, end] : stretches)
            for (int y = 3; y < height - 3; ++y) {
                SCOPED_TRACE(std::string(name) + " row " + std::to_string(y) + " from " +
                             std::to_string(begin) + " to " + std::to_string(end));
                // Sized for the worst case, in which all pixels of the stretch pass, because the
                // kernel writes through a plain pointer.
                std::vector<int32_t> xs(end - begin), expected;
                // The scan runs first and returns how many columns it wrote, then resize drops the
                // unused tail. Columns are counted from the start of the row, not from begin, so
                // they compare directly with x.
                xs.resize(scan(image.data() + y * width, begin, end, offsets, 20, xs.data()));
                for (int x = begin; x < end; ++x)
                    if (referenceIsCorner(image[y * width + x], ringAt(image, width, x, y), 20))
                        expected.push_back(x);
                EXPECT_EQ(xs, expected);
            }
}

// Bytes only, most at the bounds around a random centre (c, c +- t,
// c +- (t + 1), each limited to 0 .. 255) or at 0 and 255, the rest anything.
std::vector<int16_t> byteBoundsImage(int width, int height, int t, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> image(size_t(width) * height);
    for (int16_t& v : image) {
        // Drawn anew for each sample, so the bounds belong to no fixed pixel and the picture
        // covers the byte range.
        const int c = int(rng() % 256);
        const int values[] = {c, c + t, c + t + 1, c - t, c - t - 1, 0, 255, int(rng() % 256)};
        // Near the ends several choices meet: c = 250 with t = 20 gives 270 and 271, both stored
        // as 255. With t = 300 all four bounds become 0 or 255, leaving strong contrasts.
        v = int16_t(std::min(255, std::max(0, values[rng() % 8])));
    }
    return image;
}

// The byte kernel on rows of bytes: every pixel of every stretch as the
// rule has it, thresholds across and past the byte range, stretches of one
// vector and more, and ones shorter than a vector whose last block reaches
// back before them.
TEST(FastRowKernels, TheByteKernelAgreesWithTheRule) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    const int width = 83, height = 14;
    // The lengths are 77, 32, 1, 10 and 63: one full block of 32 bytes, others that leave a
    // remainder, and two far shorter than a block.
    const std::pair<int, int> stretches[] = {{3, width - 3}, {3, 35}, {40, 41}, {50, 60}, {9, 72}};
    // 127 and 128 lie on either side of a byte's sign bit, where signed and unsigned comparisons
    // part. At 254 only 255 against 0 passes, and from 255 on no pair of bytes does, so nothing
    // may be found.
    for (int threshold : {0, 1, 20, 127, 128, 254, 255, 256, 40000, 65535}) {
        const auto image = byteBoundsImage(width, height, std::min(threshold, 300), threshold + 1);
        // Narrowing loses nothing because the samples are limited to 0 to 255, so the reference
        // can go on reading the 16-bit picture.
        std::vector<uint8_t> bytes(image.begin(), image.end());
        for (const auto& [begin, end] : stretches)
            for (int y = 3; y < height - 3; ++y) {
                SCOPED_TRACE("threshold " + std::to_string(threshold) + " row " +
                             std::to_string(y) + " from " + std::to_string(begin) + " to " +
                             std::to_string(end));
                const uint8_t* rows[7];
                // rows[3] is the row being scanned and rows[0] and rows[6] lie three above and
                // below it. Each points at column 0, so begin and end remain picture columns.
                for (int dy = -3; dy <= 3; ++dy) rows[3 + dy] = bytes.data() + (y + dy) * width;
                std::vector<int32_t> xs(end - begin), expected;
                xs.resize(fastScanByteRowAvx2(rows, begin, end, threshold, xs.data()));
                for (int x = begin; x < end; ++x)
                    if (referenceIsCorner(image[y * width + x], ringAt(image, width, x, y),
                                          threshold))
                        expected.push_back(x);
                EXPECT_EQ(xs, expected);
            }
    }
}

// Images of bytes take the byte scan where the processor has one, until a
// row holds a sample outside 0 .. 255; from the rows that see it on, the
// scan goes on with the 16-bit kernel. Either way every pixel is as the
// rule has it.
TEST(FastDetect, ByteImagesAndRowsPastTheByteRangeAgreeWithTheRule) {
    struct Case {
        int width, height, stride;
        int outsideRow;  // -1: none
        int16_t outside;
    };
    // Widths 38 and 37 leave 32 and 31 pixels per row, exactly one block of 32 and one short of
    // it. The outside samples sit in the first row, the last row and between, and go just past
    // either end of the byte range or far beyond it.
    const Case cases[] = {{1920, 1080, 1920, -1, 0}, {38, 20, 41, -1, 0},   {37, 20, 37, -1, 0},
                          {300, 40, 300, 0, 256},    {300, 40, 307, 9, -1}, {300, 40, 300, 39, 300},
                          {300, 40, 300, 20, -32768}};
    unsigned seed = 90;
    for (const Case& c : cases)
        for (int threshold : {0, 20, 255, 300}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " row " +
                         std::to_string(c.outsideRow) + " threshold " + std::to_string(threshold));
            // The stride is passed as the width so that the padding holds bytes too. It cannot
            // then be what takes the scan out of the byte range.
            auto image = byteBoundsImage(c.stride, c.height, std::min(threshold, 256), seed++);
            // One sample is enough. In row 39 of 40 it lies only on the circles of row 36, the
            // last row tested, at columns 149 to 151.
            if (c.outsideRow >= 0) image[size_t(c.outsideRow) * c.stride + c.width / 2] = c.outside;
            const auto expected = referenceDetect(image, c.width, c.height, c.stride, threshold);
            int32_t count = -1;
            FastCorner* list =
                fastDetect(image.data(), c.width, c.height, c.stride, threshold, &count);
            ASSERT_TRUE(sameCorners(list, count, expected));
            std::free(list);
        }
}

// Each score block kernel the processor has gives every lane the rule's
// score, whether the pixel is a corner or not: textured and extreme
// samples (the full 16-bit range, contrasts beyond it), thresholds from
// negative to past 255, every block start of a row.
TEST(FastScoreKernels, EachInstructionSetScoresEveryLaneAsTheRule) {
    // The third entry is the number of lanes a kernel scores per call. It sets how far a block
    // reaches to the right and how many results are compared.
    std::vector<std::tuple<const char*, FastScoreBlock, int>> kernels = {
        {"SSE2", fastScoreBlockSse2, kFastScorePixelsSse2}};
    if (__builtin_cpu_supports("avx2"))
        kernels.push_back({"AVX2", fastScoreBlockAvx2, kFastScorePixelsAvx2});
    const int width = 47, height = 11;
    // The bounds pictures around -32760 and 32760 put c - t or c + t outside 16 bits, where a
    // kernel that wraps instead of saturating gives wrong scores.
    const std::vector<int16_t> images[] = {texturedImage(width, height, width, 5),
                                           boundsImage(width, height, 100, 20, 6),
                                           boundsImage(width, height, -32760, 40, 7),
                                           boundsImage(width, height, 32760, 3, 8)};
    int32_t offsets[16];
    fastCircleOffsets(offsets, width);
    for (const auto& [name, score, pixels] : kernels)
        for (size_t k = 0; k < std::size(images); ++k)
            for (int threshold : {-4, 0, 3, 20, 253, 254, 255, 300}) {
                SCOPED_TRACE(std::string(name) + " image " + std::to_string(k) + " threshold " +
                             std::to_string(threshold));
                const std::vector<int16_t>& image = images[k];
                for (int y = 3; y < height - 3; ++y)
                    for (int x = 3; x + pixels - 1 <= width - 4; ++x) {
                        // One buffer serves all kernels in the list, so a kernel with more lanes
                        // than the AVX2 one would need a larger array here.
                        int32_t got[kFastScorePixelsAvx2];
                        score(image.data() + y * width + x, offsets, threshold, got);
                        for (int i = 0; i < pixels; ++i) {
                            const int at = y * width + x + i;
                            ASSERT_EQ(got[i], referenceScore(image[at],
                                                             ringAt(image, width, x + i, y),
                                                             threshold))
                                << x << "," << y << " lane " << i;
                        }
                    }
            }
}

// Comparing bits instead of values lets equal NaNs match and tells -0 from 0, neither of which ==
// on floats does. memcpy reads the bits without breaking the aliasing rules.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Each score-map row kernel the processor has, writing and adding, on
// stretches of every length from one vector to three and a bit at several
// starts: inside the stretch the rule's score where the pixel passes (0 or
// the prior value plus the score) and 0 or the prior value elsewhere; every
// other element of the map keeps its bits (NaN, -0 and large values among
// them).
TEST(FastMapRowKernels, EachInstructionSetScoresAsTheRule) {
    std::vector<std::pair<const char*, const FastMapRowKernel*>> kernels;
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"AVX2", &kFastMapRowAvx2});
    if (__builtin_cpu_supports("avx512bw")) kernels.push_back({"AVX-512", &kFastMapRowAvx512});
    if (kernels.empty()) GTEST_SKIP() << "no vector score-map kernel on this processor";
    const int width = 115, height = 9, stride = 118;
    // The bounds pictures take the stride as their width, so the three padding columns hold such
    // samples as well.
    const std::vector<int16_t> images[] = {texturedImage(width, height, stride, 15),
                                           boundsImage(stride, height, 100, 20, 16),
                                           boundsImage(stride, height, 100, 3, 17),
                                           boundsImage(stride, height, -32760, 40, 18),
                                           boundsImage(stride, height, 32760, 0, 19)};
    std::vector<float> prior(size_t(height) * stride);
    // Negative zero catches a kernel that adds 0 to pixels that are no corners: -0 + 0 is +0,
    // which changes the bits although the values compare equal.
    for (size_t i = 0; i < prior.size(); ++i)
        prior[i] = i % 5 == 0 ? std::numeric_limits<float>::quiet_NaN()
                   : i % 3 == 0 ? -0.0f
                                : float(i % 17) * 1e6f - 3.25f;
    // The circles of row 4 use rows 1 to 7, so the picture has rows to spare on both sides. The
    // map rows above and below must come back unchanged.
    const int y = 4;
    for (const auto& [name, kernel] : kernels)
        for (size_t k = 0; k < std::size(images); ++k)
            for (int threshold : {-4, 0, 1, 3, 20, 253, 254, 255, 300, 65535, 70000})
                for (int begin : {3, 4, 10})
                    for (int end = begin + kernel->pixels; end <= width - 3; ++end)
                        for (bool add : {false, true}) {
                            SCOPED_TRACE(std::string(name) + (add ? " add" : " set") + " image " +
                                         std::to_string(k) + " threshold " +
                                         std::to_string(threshold) + " from " +
                                         std::to_string(begin) + " to " + std::to_string(end));
                            const std::vector<int16_t>& image = images[k];
                            // A fresh copy for each call, so that results from one stretch do not
                            // become the prior values of the next.
                            std::vector<float> map = prior;
                            (add ? kernel->add : kernel->set)(image.data() + y * stride,
                                                              map.data() + y * stride, begin, end,
                                                              stride, threshold);
                            std::vector<float> expected = prior;
                            for (int x = begin; x < end; ++x) {
                                const size_t at = size_t(y) * stride + x;
                                const std::vector<int> ring = ringAt(image, stride, x, y);
                                // The rule needs the raised threshold, while referenceScore raises
                                // it itself. The flag is kept apart from the score because a pixel
                                // that fails still has a score, namely the limited threshold.
                                const bool corner =
                                    referenceIsCorner(image[at], ring, std::max(threshold, 0));
                                const float score = float(referenceScore(image[at], ring, threshold));
                                if (!add)
                                    expected[at] = corner ? score : 0.0f;
                                else if (corner)
                                    expected[at] += score;
                            }
                            // The whole map is compared, not just the stretch, so a block that
                            // writes past begin or end is caught.
                            for (size_t i = 0; i < map.size(); ++i)
                                ASSERT_EQ(bitsOf(map[i]), bitsOf(expected[i]))
                                    << "element " << i % stride << "," << i / stride;
                        }
}

// Corners on a regular pattern: a bright pixel every 4 columns and rows.
std::vector<int16_t> dottedImage(int width, int height) {
    // Dots are 4 apart and the circle has radius 3, so a dot sees 16 zeros and is a corner.
    // Elsewhere two neighbouring circle samples cannot both be dots, so no bright run forms and
    // the corners are exactly the dots.
    std::vector<int16_t> image(size_t(width) * height, 0);
    for (int y = 3; y < height - 3; y += 4)
        for (int x = 3; x < width - 3; x += 4) image[size_t(y) * width + x] = 200;
    return image;
}

TEST(FastDetect, ListGrowsByDoublingAndKeepsRowOrder) {
    struct Case {
        const char* name;
        int width, height;
        size_t capacity;
    };
    // The pictures hold 9 * 9 = 81, 24 * 23 = 552 and 34 * 34 = 1156 dots, which need no doubling,
    // one and two from a start of 512 entries.
    const Case cases[] = {{"under 512", 40, 40, 512}, {"over 512", 100, 96, 1024},
                          {"over 1024", 140, 140, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = dottedImage(c.width, c.height);
        const auto expected = referenceDetect(image, c.width, c.height, c.width, 20);
        int32_t count = 0;
        FastCorner* list = fastDetect(image.data(), c.width, c.height, c.width, 20, &count);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(count, int32_t(expected.size()));
        // Confirms that the picture really forces the expected capacity: more than 512 corners for
        // 1024 and more than 1024 for 2048. For the smallest case the limit becomes 256 - 256 = 0,
        // so any corner will do.
        EXPECT_GT(size_t(count), c.capacity / 2 - (c.capacity == 512 ? 256 : 0));
        // The allocator reports at least the size requested and may report more, so only a lower
        // limit can be checked.
        EXPECT_GE(malloc_usable_size(list), c.capacity * sizeof(FastCorner));
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(list[i].x, expected[i].x);
            ASSERT_EQ(list[i].y, expected[i].y);
        }
        std::free(list);
    }
}

TEST(FastScoreList, ScoresEachListedCorner) {
    const int width = 64, height = 48;
    const auto image = texturedImage(width, height, width, 5);
    int32_t offsets[16];
    fastCircleOffsets(offsets, width);
    for (int threshold : {0, 20, 255}) {
        SCOPED_TRACE(threshold);
        int32_t count = 0;
        FastCorner* list = fastDetect(image.data(), width, height, width, threshold, &count);
        // The scores come back as a second array in the order of the list, which has to stay
        // allocated until this call returns.
        int32_t* scores = fastScoreList(image.data(), width, list, count, threshold);
        ASSERT_NE(scores, nullptr);
        for (int i = 0; i < count; ++i) {
            const int x = list[i].x, y = list[i].y;
            EXPECT_EQ(scores[i], referenceScore(image[y * width + x], ringAt(image, width, x, y),
                                                threshold));
            // Scores never fall below the detection threshold. At 255 each one is exactly 255.
            EXPECT_GE(scores[i], threshold);
        }
        std::free(scores);
        std::free(list);
    }
}

TEST(FastMaps, AddToUnclearedValuesAtCornersOnly) {
    // Widths 14 to 21 score 8 pixels a block, 22 on the widest block the
    // processor has, 13 and narrower pixel by pixel.
    const Frame frames[] = {{31, 17, 31}, {40, 23, 45}, {6, 30, 6},   {30, 6, 30},
                            {13, 12, 13}, {14, 12, 17}, {15, 9, 15}, {22, 10, 22},
                            {21, 11, 24}, {37, 9, 37}};
    for (const Frame& f : frames)
        for (int threshold : {20, 0, 1, 3, 253, 254, 255}) {
            SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height) + " threshold " +
                         std::to_string(threshold));
            const auto image = texturedImage(f.width, f.height, f.stride, 9);
            const auto corners = referenceDetect(image, f.width, f.height, f.stride, threshold);
            // Nonzero, so overwriting would show up where adding is expected. 7.5 plus a whole
            // score up to 255 is exact in float, so the maps can be compared with ==.
            const float before = 7.5f;
            std::vector<float> scoreMap(size_t(f.height) * f.stride, before);
            std::vector<float> countMap = scoreMap;
            fastScoreMap(image.data(), scoreMap.data(), f.width, f.height, f.stride, threshold);
            fastCountMap(image.data(), countMap.data(), f.width, f.height, f.stride, threshold);

            std::vector<float> expectedScore(scoreMap.size(), before), expectedCount = expectedScore;
            for (const FastCorner& c : corners) {
                const size_t i = size_t(c.y) * f.stride + c.x;
                expectedScore[i] += float(referenceScore(image[i], ringAt(image, f.stride, c.x, c.y),
                                                         threshold));
                // A corner counts 1 whatever its score. At threshold 0 a corner may score 0,
                // leaving the score map at 7.5 while the count map goes to 8.5.
                expectedCount[i] += 1.0f;
            }
            EXPECT_EQ(scoreMap, expectedScore);
            EXPECT_EQ(countMap, expectedCount);
            // No circle fits in these frames, so both maps must come back as they were, padding
            // included.
            if (f.width <= 6 || f.height <= 6) {
                EXPECT_TRUE(corners.empty());
            }
        }
}

// A corner whose vector holds no other pair of beyond-bound neighbours
// among circle positions 0, 4, 8, 12 but one: a flat half-plane ending one
// column before the pixel, with a two-pixel tail along its circle's edge,
// gives it a run of 9 through positions 12 and 0 alone; its neighbours see
// shorter runs. Turned through the four quarter turns and mirrored (each
// pair in turn), in both senses, at several lanes of a vector.
std::vector<int16_t> edgeWithTail(int width, int height, int x0, int y0, int turn, bool mirrored,
                                  bool bright) {
    std::vector<int16_t> image(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int u = x - x0, v = y - y0;
            // One quarter turn per pass. make_tuple copies both values before tie assigns them;
            // assigning u first and then using it for v would lose the old u.
            for (int k = 0; k < turn; ++k) std::tie(u, v) = std::make_tuple(v, -u);
            if (mirrored) v = -v;
            // Unturned, the half-plane covers positions 9 to 15 of the circle around (x0, y0) and
            // the tail adds 0 and 1, which makes exactly nine. Positions 4 and 8 stay outside, so
            // the pair 12 and 0 is the only sign of the run.
            const bool inside = u <= -1 || (v == 3 && (u == 0 || u == 1));
            // Bright gives 100 inside and 0 outside, dark the reverse, so the same shape tests
            // both senses with a contrast of 100.
            image[size_t(y) * width + x] = int16_t(inside == bright ? 100 : 0);
        }
    return image;
}

TEST(FastMaps, CornerHeldOnlyByOnePairOfNeighboursIsFound) {
    const int width = 80, height = 24, y0 = 12;
    int32_t offsets[16];
    fastCircleOffsets(offsets, width);
    // These columns differ modulo 8 in part and modulo 32 in full, so the pixel lands in different
    // lanes of wide blocks.
    for (int x0 : {20, 35, 44, 51})
        for (int turn = 0; turn < 4; ++turn)
            for (bool mirrored : {false, true})
                for (bool bright : {false, true}) {
                    SCOPED_TRACE("x " + std::to_string(x0) + " turn " + std::to_string(turn) +
                                 (mirrored ? " mirrored" : "") + (bright ? " bright" : " dark"));
                    const auto image = edgeWithTail(width, height, x0, y0, turn, mirrored, bright);
                    // Checks the picture itself: if the shape no longer gave a corner here, the
                    // comparisons below could agree without testing anything.
                    ASSERT_TRUE(referenceIsCorner(image[y0 * width + x0],
                                                  ringAt(image, width, x0, y0), 20));
                    const auto expected = referenceDetect(image, width, height, width, 20);
                    int32_t count = 0;
                    FastCorner* list = fastDetect(image.data(), width, height, width, 20, &count);
                    ASSERT_NE(list, nullptr);
                    // Copied and freed at once, so the assertions below can leave the test without
                    // holding the list.
                    std::vector<FastCorner> found(list, list + count);
                    std::free(list);
                    ASSERT_EQ(found.size(), expected.size());
                    // Begins as zeros and receives the rule's score at each corner, which makes it
                    // the expected map for both scoring functions.
                    std::vector<float> zeroed(image.size(), 0.0f);
                    for (size_t i = 0; i < found.size(); ++i) {
                        ASSERT_TRUE(found[i].x == expected[i].x && found[i].y == expected[i].y);
                        const int at = found[i].y * width + found[i].x;
                        zeroed[at] = float(referenceScore(image[at],
                                                          ringAt(image, width, found[i].x,
                                                                 found[i].y),
                                                          20));
                    }
                    // The clearing function must replace the -1 everywhere, while the adding one
                    // needs zeros to start from, since it leaves non-corners alone.
                    std::vector<float> cleared(image.size(), -1.0f), added(image.size(), 0.0f);
                    fastScoreMapCleared(image.data(), cleared.data(), width, height, width, 20);
                    fastScoreMap(image.data(), added.data(), width, height, width, 20);
                    EXPECT_EQ(cleared, zeroed);
                    EXPECT_EQ(added, zeroed);
                }
}

// Scoring into a map cleared on the way is scoring into a zeroed map: every
// element of every row (the stride included) whatever it held, NaNs too.
TEST(FastMaps, ClearedOnTheWayEqualsAZeroedMap) {
    // The 6-wide and 6-high frames have no pixel to score but must still be cleared in full. The 0
    // x 0 frame has empty maps, so it checks only that the calls return.
    const Frame frames[] = {{31, 17, 31}, {40, 23, 45}, {6, 30, 6},  {30, 6, 30}, {13, 12, 13},
                            {21, 11, 24}, {37, 9, 37},  {200, 61, 203}, {0, 0, 8}};
    for (const Frame& f : frames)
        for (int threshold : {0, 3, 20, 255}) {
            SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height) + " threshold " +
                         std::to_string(threshold));
            const auto image = texturedImage(f.width, f.height, f.stride, 13);
            std::vector<float> zeroed(size_t(f.height) * f.stride, 0.0f);
            std::vector<float> cleared(zeroed.size(), std::numeric_limits<float>::quiet_NaN());
            // Mixes ordinary values with the NaNs. A NaN left behind, or one added to instead of
            // replaced, would stay NaN and fail the comparison.
            for (size_t i = 0; i < cleared.size(); i += 3) cleared[i] = -7.0f;
            fastScoreMap(image.data(), zeroed.data(), f.width, f.height, f.stride, threshold);
            fastScoreMapCleared(image.data(), cleared.data(), f.width, f.height, f.stride,
                                threshold);
            for (size_t i = 0; i < zeroed.size(); ++i)
                ASSERT_EQ(std::memcmp(&zeroed[i], &cleared[i], sizeof(float)), 0) << i;
        }
}

TEST(FastDetect, SmallImagesHaveNoCornersButAFullList) {
    const auto image = dottedImage(20, 20);
    // Each frame reads part of the same 20 x 20 picture, whose dots would give corners if the size
    // limits were ignored.
    for (const Frame f : {Frame{6, 20, 20}, Frame{20, 6, 20}, Frame{0, 0, 20}}) {
        int32_t count = -1;
        FastCorner* list = fastDetect(image.data(), f.width, f.height, f.stride, 20, &count);
        // An empty result is still a real allocation with room for 512 corners, so callers can
        // tell it from a null pointer and free it as usual.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_GE(malloc_usable_size(list), 512 * sizeof(FastCorner));
        std::free(list);
    }
    // With a count of 0 the null list has no element to read. The returned pointer is not checked
    // because free accepts null as well.
    int32_t* none = fastScoreList(image.data(), 20, nullptr, 0, 20);
    std::free(none);
}

}  // namespace

// Full-HD frames, wider than any row block the scans use: the list, the
// scores and both maps agree with the rule at every pixel.
TEST(FastDetect, FullHdFramesAgreeWithTheRuleAtEveryPixel) {
    // The second frame has an odd width and 14 padding columns, so long rows also end off a block
    // and padding is met at full size.
    const Frame frames[] = {{1920, 1080, 1920}, {1917, 203, 1931}};
    for (const Frame& f : frames)
        for (int threshold : {10, 40}) {
            SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height) + " threshold " +
                         std::to_string(threshold));
            const auto image = texturedImage(f.width, f.height, f.stride, 77);
            const auto expected = referenceDetect(image, f.width, f.height, f.stride, threshold);
            int32_t count = -1;
            FastCorner* list =
                fastDetect(image.data(), f.width, f.height, f.stride, threshold, &count);
            // Has to hold before the loop below, which walks expected by count and takes scores in
            // the same order.
            ASSERT_TRUE(sameCorners(list, count, expected));
            int32_t* scores = fastScoreList(image.data(), f.stride, list, count, threshold);
            ASSERT_NE(scores, nullptr);
            // Starting from 0.5 shows that the maps add to what they hold, and the sums with whole
            // scores stay exact.
            std::vector<float> scoreMap(size_t(f.height) * f.stride, 0.5f), countMap = scoreMap;
            std::vector<float> expectedScore = scoreMap, expectedCount = scoreMap;
            fastScoreMap(image.data(), scoreMap.data(), f.width, f.height, f.stride, threshold);
            fastCountMap(image.data(), countMap.data(), f.width, f.height, f.stride, threshold);
            for (int i = 0; i < count; ++i) {
                const FastCorner& c = expected[i];
                const size_t at = size_t(c.y) * f.stride + c.x;
                const int score =
                    referenceScore(image[at], ringAt(image, f.stride, c.x, c.y), threshold);
                ASSERT_EQ(scores[i], score) << i;
                expectedScore[at] += float(score);
                expectedCount[at] += 1.0f;
            }
            // Covers the pixels that are no corners and the padding too, which must still hold
            // 0.5.
            EXPECT_EQ(scoreMap, expectedScore);
            EXPECT_EQ(countMap, expectedCount);
            std::free(scores);
            std::free(list);
        }
}
