// The edge chain tracer, its drawing and the local-peak marks, called
// directly on mark buffers and frames built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "chain_drawing.h"
#include "edge_chains.h"
#include "local_peaks.h"
#include "local_peaks_row.h"
#include "sample_conversion.h"

namespace {

// A row-major mark buffer, zero where nothing is marked. The tracer changes the entries as it
// walks, so a test that needs the original marks afterwards copies the whole struct first; the
// vector makes that a deep copy.
struct Marks {
    int width, height;
    std::vector<int32_t> entries;
    Marks(int w, int h) : width(w), height(h), entries(size_t(w) * h, 0) {}
    // No bounds check here: an x past the row end would land on the next row, so callers keep x
    // and y inside the buffer.
    int32_t& at(int x, int y) { return entries[size_t(y) * width + x]; }
    void mark(int x, int y) { at(x, y) = kMarkedPixel; }
};

using Xs = std::vector<int>;

// The columns of the points of a run that lies on row `y`.
Xs columnsOnRow(const ChainPoints& run, int y) {
    Xs xs;
    for (const ChainPoint& p : run) {
        // A non-fatal check, so a point off the row is reported and its column still collected;
        // the caller's comparison then shows the whole run.
        EXPECT_EQ(p.y, float(y));
        xs.push_back(int(p.x));
    }
    return xs;
}

Xs range(int from, int to) {
    Xs xs;
    // Both ends are included and the direction follows from their order: range(5, 8) gives 5, 6,
    // 7, 8, range(8, 5) gives the reverse, and equal ends give one value.
    for (int x = from; from <= to ? x <= to : x >= to; x += from <= to ? 1 : -1) xs.push_back(x);
    return xs;
}

Xs joined(Xs a, const Xs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool same(const ChainPoint& a, const ChainPoint& b) { return a.x == b.x && a.y == b.y; }

// Walks a single chain with followChain, without the scan or the split into runs. The walk leaves
// its bits in the caller's buffer, so a second call on the same marks does not start from the same
// state.
ChainPoints chainFrom(Marks& marks, int x, int y) {
    ChainPoints chain;
    followChain(marks.entries.data(), marks.width, x, y, chain);
    return chain;
}

TEST(EdgeChains, IsolatedPixelAndTwoByTwoBlock) {
    for (const ChainTraceParams& params :
         {ChainTraceParams::canny2a(), ChainTraceParams::canny2c()}) {
        Marks single(10, 10);
        single.mark(5, 5);
        const ChainPoints one = chainFrom(single, 5, 5);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(single.at(5, 5), kMarkedPixel);  // never entered
        EXPECT_TRUE(traceEdgeChains(single.entries.data(), 10, 10, params).empty());

        Marks block(10, 10);
        for (auto [x, y] : {std::pair{4, 4}, {5, 4}, {4, 5}, {5, 5}}) block.mark(x, y);
        // Copied before the walk below alters the block, so that the full trace also starts from
        // fresh marks.
        Marks traced = block;
        const ChainPoints chain = chainFrom(block, 4, 4);
        // Each of the four pixels can be entered from its three neighbours, which makes 12 steps,
        // and the start point adds one: 13.
        EXPECT_EQ(chain.size(), 13u);
        std::map<std::pair<int, int>, int> visits;
        for (const ChainPoint& p : chain) ++visits[{int(p.x), int(p.y)}];
        EXPECT_EQ(visits.size(), 4u);
        // The 13 points spread over four pixels as 4 + 3 + 3 + 3, since each pixel is entered at
        // most three times and the start counts once more.
        for (auto [pixel, n] : visits) EXPECT_TRUE(n == 3 || n == 4) << n;
        EXPECT_TRUE(traceEdgeChains(traced.entries.data(), 10, 10, params).empty());
    }
}

// x = 5 to 34 on row 8 of a 40 x 20 buffer.
TEST(EdgeChains, ThirtyPixelLineGivesItsTwoRunsPerStep) {
    struct Case {
        const char* name;
        ChainTraceParams params;
        // The pixel where the scan should begin. Going left to right it meets 5 first; when a
        // pixel with a marked right neighbour is passed over, the first one left is 34.
        int start;
        Xs first, second;
    } cases[] = {
        {"ccanny2a", ChainTraceParams::canny2a(), 5, joined(range(5, 31), {33, 34, 33, 32}),
         joined({33, 34, 33, 32}, range(31, 5))},
        {"ccanny2c", ChainTraceParams::canny2c(), 34, joined(range(34, 9), {7, 6, 5, 6}),
         range(5, 34)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Marks marks(40, 20);
        for (int x = 5; x <= 34; ++x) marks.mark(x, 8);
        Marks walked = marks;
        const ChainPoints chain = chainFrom(walked, c.start, 8);
        // The walk goes out over 30 pixels and comes back over 29, because the turning pixel
        // appears once: 30 + 29 = 59.
        ASSERT_EQ(chain.size(), 59u);
        EXPECT_EQ(columnsOnRow(chain, 8), c.start == 5 ? joined(range(5, 34), range(33, 5))
                                                       : joined(range(34, 5), range(6, 34)));

        const ChainRuns runs = traceEdgeChains(marks.entries.data(), 40, 20, c.params);
        EXPECT_EQ(marks.entries, walked.entries);  // the scan walked from c.start
        ASSERT_EQ(runs.size(), 2u);
        // For ccanny2a the first run is columns 5 to 31 and then 33, 34, 33, 32: column 32 is
        // skipped on the way out and the closing points reach round the turn, so the run has 27 +
        // 4 = 31 points.
        EXPECT_EQ(columnsOnRow(runs[0], 8), c.first);
        EXPECT_EQ(columnsOnRow(runs[1], 8), c.second);
    }
}

// Lines of n pixels: the shortest that give runs, and the run lengths.
TEST(EdgeChains, LineLengthThresholds) {
    struct Case {
        const char* name;
        ChainTraceParams params;
        int dx, dy;
        int shortest;  // no run below
        int extra;     // each of the two runs holds n + extra points
    } cases[] = {
        {"ccanny2a horizontal", ChainTraceParams::canny2a(), 1, 0, 16, 1},
        {"ccanny2a vertical", ChainTraceParams::canny2a(), 0, 1, 16, 1},
        {"ccanny2a diagonal", ChainTraceParams::canny2a(), 1, 1, 17, 0},
        {"ccanny2a antidiagonal", ChainTraceParams::canny2a(), -1, 1, 17, 0},
        {"ccanny2c horizontal", ChainTraceParams::canny2c(), 1, 0, 13, 0},
        {"ccanny2c vertical", ChainTraceParams::canny2c(), 0, 1, 13, 0},
        {"ccanny2c diagonal", ChainTraceParams::canny2c(), 1, 1, 13, 0},
        {"ccanny2c antidiagonal", ChainTraceParams::canny2c(), -1, 1, 13, 0},
    };
    for (const Case& c : cases) {
        // Two lengths below the threshold and four from it upwards: with a shortest of 16, lines
        // of 14 and 15 pixels must give nothing and lines of 16 to 19 two runs each.
        for (int n = c.shortest - 2; n <= c.shortest + 3; ++n) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(n));
            Marks marks(40, 40);
            // The antidiagonal runs towards smaller x, so it starts at the right. Its longest
            // line, 20 pixels, goes from x = 34 down to 15 and stays inside the buffer.
            const int x0 = c.dx < 0 ? 34 : 5;
            for (int k = 0; k < n; ++k) marks.mark(x0 + k * c.dx, 5 + k * c.dy);
            const ChainRuns runs = traceEdgeChains(marks.entries.data(), 40, 40, c.params);
            if (n < c.shortest) {
                EXPECT_TRUE(runs.empty());
                continue;
            }
            ASSERT_EQ(runs.size(), 2u);
            // With n = 16 and extra = 1, both runs must hold 17 points.
            for (const ChainPoints& run : runs) EXPECT_EQ(int(run.size()), n + c.extra);
        }
    }
}

// Random sparse marks and straight strokes: the walk's steps, its bits and
// the makeup of the runs.
TEST(EdgeChains, RandomMarksKeepTheWalkAndRunRules) {
    std::mt19937 random(43);
    size_t runsSeen = 0;
    for (const ChainTraceParams& params :
         {ChainTraceParams::canny2a(), ChainTraceParams::canny2c()}) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(trial);
            const int width = 64, height = 48;
            Marks marks(width, height);
            std::bernoulli_distribution marked(0.05);
            // Marks stay two pixels away from the border, because traceEdgeChains throws when an
            // outermost row or column holds one.
            for (int y = 2; y < height - 2; ++y)
                for (int x = 2; x < width - 2; ++x)
                    if (marked(random)) marks.mark(x, y);
            std::uniform_int_distribution<int> column(2, width - 3), row(2, height - 3),
                step(-1, 1);
            for (int stroke = 0; stroke < 6; ++stroke) {
                int x = column(random), y = row(random);
                // Both steps can be 0; such a stroke marks its one starting pixel over and over.
                const int dx = step(random), dy = step(random);
                for (int k = 0; k < 30 && x >= 2 && x < width - 2 && y >= 2 && y < height - 2;
                     ++k) {
                    marks.mark(x, y);
                    x += dx;
                    y += dy;
                }
            }
            // Walks change the entries, so the original marks are kept here for checking that
            // chains step only on marked pixels.
            const Marks fresh = marks;
            int chains = 0;
            // Shared by all chains of a trial, so a pixel entered from one direction by an earlier
            // chain may not be entered that way by a later one either.
            std::set<std::tuple<int, int, int>> entered;  // (x, y, direction)
            ChainRuns expectedRuns;
            Marks replay = fresh;
            // Repeats the scan of traceEdgeChains on a separate copy, row by row. The order
            // matters: each walk changes which pixels can still start a chain, and the runs are
            // later compared by position.
            for (int y = params.scanMargin; y <= height - 1 - params.scanMargin; ++y) {
                for (int x = params.scanMargin; x <= width - 1 - params.scanMargin; ++x) {
                    // A pixel that a walk has entered no longer holds exactly kMarkedPixel and
                    // cannot start another chain.
                    if (replay.at(x, y) != kMarkedPixel) continue;
                    if (params.startBesideNonFresh && replay.at(x + 1, y) == kMarkedPixel) continue;
                    const ChainPoints chain = chainFrom(replay, x, y);
                    ++chains;
                    for (size_t i = 1; i < chain.size(); ++i) {
                        const int dx = int(chain[i].x - chain[i - 1].x),
                                  dy = int(chain[i].y - chain[i - 1].y);
                        ASSERT_TRUE(std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx || dy));
                        ASSERT_EQ(fresh.entries[size_t(chain[i].y) * width + size_t(chain[i].x)],
                                  kMarkedPixel);
                        // dx * 3 + dy gives each of the eight directions its own number from -4 to
                        // 4: (-1, 0) becomes -3, (0, 1) becomes 1 and (1, -1) becomes 2.
                        EXPECT_TRUE(
                            entered.insert({int(chain[i].x), int(chain[i].y), dx * 3 + dy}).second)
                            << "entered twice from one direction";
                    }
                    // Each run: four leading points, then window centres, then four
                    // closing points, all in chain order.
                    ChainRuns runs;
                    splitStraightRuns(chain, params, runs);
                    size_t from = 0;
                    for (const ChainPoints& run : runs) {
                        ASSERT_GE(int(run.size()), params.minRunPoints + 4);
                        // A step between two pixels occurs once in a walk, so the
                        // first two points find the run's place in the chain.
                        size_t i = from;
                        while (i + 1 < chain.size() &&
                               !(same(chain[i], run[0]) && same(chain[i + 1], run[1])))
                            ++i;
                        // Four leading and four closing points surround the centres, so a run of
                        // 31 points has 23.
                        const size_t centres = run.size() - 8;
                        // Also catches a failed search: i then stops at the last index of the
                        // chain, and the test ends before anything is read beyond it.
                        ASSERT_LT(i + 7 + centres, chain.size());
                        for (size_t k = 0; k < 4 + centres; ++k)
                            EXPECT_TRUE(same(run[k], chain[i + k])) << k;
                        const size_t lastCentre = i + 3 + centres;
                        // A last centre four points before the chain's end is closed by the
                        // chain's last four points. Otherwise the point right after the centre is
                        // left out: with the last centre at index 26 of 59 points, the closing
                        // points are 28 to 31. Reading up to lastCentre + 5 stays in range because
                        // the first case takes the only run that ends on the last point.
                        const bool closedAtEnd = lastCentre + 4 == chain.size() - 1;
                        for (size_t k = 0; k < 4; ++k) {
                            const ChainPoint& closing = closedAtEnd ? chain[chain.size() - 4 + k]
                                                                    : chain[lastCentre + 2 + k];
                            EXPECT_TRUE(same(run[4 + centres + k], closing)) << k;
                        }
                        from = i + centres + 1;  // the next stretch starts after the bent window
                    }
                    expectedRuns.insert(expectedRuns.end(), runs.begin(), runs.end());
                }
            }
            EXPECT_GT(chains, 0);
            runsSeen += expectedRuns.size();
            // marks has not been walked yet, so the real scan starts from the same state as the
            // replay did.
            const ChainRuns traced = traceEdgeChains(marks.entries.data(), width, height, params);
            ASSERT_EQ(traced.size(), expectedRuns.size());
            for (size_t r = 0; r < traced.size(); ++r) {
                ASSERT_EQ(traced[r].size(), expectedRuns[r].size());
                for (size_t k = 0; k < traced[r].size(); ++k)
                    EXPECT_TRUE(same(traced[r][k], expectedRuns[r][k]));
            }
            // Equal bits show that the scan made the same walks, including those of chains too
            // short or too bent to give a run.
            EXPECT_EQ(marks.entries, replay.entries);
        }
    }
    // Without enough runs the checks inside the run loop would pass by never being reached.
    EXPECT_GT(runsSeen, 20u);
}

TEST(EdgeChains, MarkedBorderPixelIsRefusedBeforeTracing) {
    // One pixel on each side of the 10 x 10 buffer: left, right, top and bottom.
    for (auto [x, y] : {std::pair{0, 5}, {9, 5}, {5, 0}, {5, 9}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        Marks marks(10, 10);
        marks.mark(x, y);
        marks.mark(4, 4);
        try {
            traceEdgeChains(marks.entries.data(), 10, 10, ChainTraceParams::canny2a());
            ADD_FAILURE() << "not refused";
        } catch (const char* text) {
            EXPECT_STREQ(text,
                         "traceEdgeChains: a pixel of the outermost rows or columns is marked");
        }
        EXPECT_EQ(marks.at(4, 4), kMarkedPixel);
    }
}

TEST(ChainDrawing, RunPointsAndEndPairsAtEvenAndOddIndices) {
    const int width = 10, height = 4;
    std::vector<uint16_t> frame(width * height, 0x8000);
    // First run: ends at index 12 (even) and 17 (odd); the second overwrites
    // the first where they meet.
    ChainRuns runs = {{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, {{6, 1}, {6, 2}, {7, 3}}};
    drawChainRuns(runs, frame.data(), width, height);
    std::vector<uint16_t> expected(width * height, 0x8000);
    // Row 1 starts at index 10, so x = 2 to 7 are indices 12 to 17. All get the value of inner
    // points first; the lines below put the end pairs over them.
    for (int x = 2; x <= 7; ++x) expected[10 + x] = 0x00FF;
    expected[12] = expected[13] = 0xFFFF;  // (2, 1): index 12
    expected[16] = expected[17] = 0xFFFF;  // (7, 1): index 17, pair 16 and 17
    expected[26] = 0x00FF;
    expected[16] = expected[17] = 0xFFFF;  // (6, 1): index 16 again
    expected[36] = expected[37] = 0xFFFF;  // (7, 3): index 37, pair 36 and 37
    EXPECT_EQ(frame, expected);
}

TEST(LocalPeaks, MarksAboveTheDiamondMidRangeByMoreThanTwo) {
    struct Case {
        const char* name;
        float centre;
        bool marked;
    } cases[] = {{"10 in zeros", 10.0f, true},
                 {"4 in zeros", 4.0f, false},
                 {"4.001 in zeros", 4.001f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With zeros around it, a centre of 4 has mid-range 2 and must exceed 4, which it does
        // not. For 4.001 the limit is 4.0005, and for 10 it is 7, so both are marked.
        Matrix<float> image(9, 9);
        image[4][4] = c.centre;
        // Filled with -1 so that an entry markLocalPeaks leaves unwritten, border included, fails
        // the comparison with 0. Index 40 below is row 4, column 4.
        std::vector<int32_t> marks(81, -1);
        markLocalPeaks(image, marks.data());
        for (int i = 0; i < 81; ++i)
            EXPECT_EQ(marks[i], i == 40 && c.marked ? kMarkedPixel : 0) << i;
    }
    // A ramp standing out everywhere is still never marked within two pixels
    // of the border.
    Matrix<float> spikes(7, 8);
    // A checkerboard: each inner diamond holds both 0 and 100, so the limit is 50 + 2 and only the
    // pixels with odd x + y exceed it.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) spikes[y][x] = (x + y) % 2 ? 100.0f : 0.0f;
    std::vector<int32_t> marks(56, -1);
    markLocalPeaks(spikes, marks.data());
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 4;
            EXPECT_EQ(marks[y * 8 + x], inside && (x + y) % 2 ? kMarkedPixel : 0) << x << "," << y;
        }
}

// markLocalPeaks takes the AVX2 row where the CPU has it: the marks equal
// the plain row's, ties at exactly mid-range + 2 included.
TEST(LocalPeaks, EveryRowPathGivesTheSameMarks) {
    std::mt19937 random(8);
    std::uniform_int_distribution<int> level(0, 12);
    std::uniform_real_distribution<float> fraction(-1.0f, 1.0f);
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        // The inner part of a row is 33 to 36 pixels wide, never a multiple of the eight floats of
        // an AVX2 vector, so the row's remainder is tested too.
        const int width = 37 + trial, height = 23;
        Matrix<float> image(height, width);
        // Odd trials use whole levels from 0 to 12, where ties are likely: between 0 and 12 the
        // limit is 8, and a pixel of 8 stays unmarked. Even trials use wide fractional values.
        for (int i = 0; i < width * height; ++i)
            image.data[i] = trial % 2 ? float(level(random)) : fraction(random) * 30000.0f;
        // plain starts at 0 because only its inner pixels are computed below, while marks starts
        // at -1, so equality also requires markLocalPeaks to clear the border.
        std::vector<int32_t> marks(size_t(width) * height, -1), plain(size_t(width) * height, 0);
        markLocalPeaks(image, marks.data());
        for (int y = 2; y <= height - 3; ++y)
            markPeaksRow(image[y], width, 2, width - 3, &plain[size_t(y) * width]);
        EXPECT_EQ(marks, plain);
        // Keeps the comparison from passing on two buffers without a single mark.
        EXPECT_NE(std::count(marks.begin(), marks.end(), kMarkedPixel), 0);
    }
}

TEST(SampleEncoding, SignedValuesPlus32768InTheLow16Bits) {
    // The offset is added before the fraction is dropped: -0.5 becomes 32767.5 and then 0x7FFF,
    // where dropping it first would give 0x8000. 40000 becomes 72768, which wraps to 7232 in 16
    // bits.
    const float values[] = {0.0f, 255.0f, -32768.0f, 32767.0f, 255.9f, -0.5f, 40000.0f, 1e20f};
    const uint16_t expected[] = {
        0x8000, 0x80FF, 0x0000, 0xFFFF, 0x80FF, 0x7FFF, uint16_t(72768 & 0xFFFF), 0xFF80};
    Matrix<float> image(2, 4, values);
    // The fill value is none of the expected ones, so a sample left unwritten is noticed.
    std::vector<uint16_t> samples(8, 0x1234);
    encodeFrameSamples(image, samples.data());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(samples[i], expected[i]) << i;
}

}  // namespace
