/*
 * Checks that filling a block from a draw source gives the same values, in the same order, as
 * drawing them one by one. For the C library source the reference is rand() itself: both runs
 * start from the same srand seed and end with plain calls, so a fill that leaves the hidden
 * generator state in the wrong place shows up in the values after it. That state is shared by the
 * whole process, so each test seeds it again before comparing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "draw_source.h"

namespace {

// The next count values of rand() called one by one.
std::vector<int> randCalls(size_t count) {
    std::vector<int> values(count);
    for (int& v : values) v = std::rand();
    return values;
}

std::vector<int> filled(const DrawSource& source, size_t count) {
    std::vector<int> values(count);
    fillDraws(source, values.data(), count);
    return values;
}

// Draws from seed: `skipped` plain calls, then the blocks in turn (filled
// or called one by one), then 64 plain calls; every value in order.
std::vector<int> sequence(unsigned seed, int skipped, const std::vector<size_t>& blocks, bool fill) {
    // Seeding comes first because both variants run in one process and would otherwise continue
    // each other's sequence. The skipped calls then make the first block start in mid-sequence.
    std::srand(seed);
    std::vector<int> all = randCalls(skipped);
    const DrawSource library = cLibraryDraws();
    for (size_t count : blocks) {
        const std::vector<int> block = fill ? filled(library, count) : randCalls(count);
        all.insert(all.end(), block.begin(), block.end());
    }
    // These calls follow the last block directly, so a fill that advanced the state by one draw
    // too many or too few gives a different tail even if its own values were right.
    const std::vector<int> after = randCalls(64);
    all.insert(all.end(), after.begin(), after.end());
    return all;
}

TEST(CLibraryDraws, FillsGiveRandsValuesAndLeaveItsSequenceWhereTheCallsWould) {
    // The zero length in the second case must take nothing from the sequence, or the blocks of 30,
    // 31 and 32 after it would start late.
    struct Case {
        unsigned seed;
        int skipped;
        std::vector<size_t> blocks;
    } cases[] = {
        {1, 0, {1}},
        {1, 3, {0, 30, 31, 32}},
        {7, 17, {1000, 1, 2}},
        {12345, 30, {2 * 100 + 6 * 4096, 5, 2 * 37 + 6 * 4096}},
        {4000000000u, 62, {97, 310}},
        // Fills across the lengths of the one-pass advance's blocks.
        {99, 5, {2, 3, 4, 28, 29, 1023, 1024, 1025, 2049, 3 * 1024 + 61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(sequence(c.seed, c.skipped, c.blocks, true),
                  sequence(c.seed, c.skipped, c.blocks, false));
    }
}

TEST(CLibraryDraws, RandomFillLengthsGiveRandsValues) {
    std::mt19937 pick(2024);
    for (int round = 0; round < 40; ++round) {
        const unsigned seed = static_cast<unsigned>(pick());
        const int skipped = static_cast<int>(pick() % 100);
        std::vector<size_t> blocks(1 + pick() % 4);
        for (size_t& count : blocks) count = pick() % 3000;
        SCOPED_TRACE(seed);
        EXPECT_EQ(sequence(seed, skipped, blocks, true), sequence(seed, skipped, blocks, false));
    }
}

TEST(CLibraryDraws, AStateOfAnotherSizeIsDrawnThroughRand) {
    static char big[256], reference[256];
    // initstate returns the state that was in use, which is kept to be put back below. Both
    // buffers get seed 9 and the same size, so plain calls on one are the reference for the fill
    // on the other.
    char* standard = initstate(9, reference, sizeof reference);
    const std::vector<int> expected = randCalls(500);
    initstate(9, big, sizeof big);
    const std::vector<int> got = filled(cLibraryDraws(), 500);
    setstate(standard);
    EXPECT_EQ(got, expected);
    // The default state is back in use and still filled in one pass.
    EXPECT_EQ(sequence(5, 2, {400}, true), sequence(5, 2, {400}, false));
}

TEST(CLibraryDraws, FillsFromThreadsEachTakeABlockOfTheSequence) {
    constexpr int kThreads = 4, kFills = 50;
    constexpr size_t kCount = 300;
    std::srand(77);
    const std::vector<int> whole = randCalls(kThreads * kFills * kCount + 10);
    // Seeding again makes the threads draw the same 60010 values that whole recorded: 200 blocks
    // of 300, then 10 more.
    std::srand(77);
    std::vector<std::vector<int>> blocks(kThreads * kFills);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &blocks] {
            const DrawSource library = cLibraryDraws();
            // Each thread writes only its own slots, for example 50 to 99 for t = 1, and the outer
            // vector is never resized meanwhile, so it needs no lock.
            for (int f = 0; f < kFills; ++f) blocks[t * kFills + f] = filled(library, kCount);
        });
    for (std::thread& t : threads) t.join();
    // Each block is one of the sequence's consecutive blocks, and together
    // they use it up exactly.
    std::vector<bool> used(kThreads * kFills, false);
    for (const std::vector<int>& block : blocks) {
        bool found = false;
        for (size_t b = 0; b < used.size() && !found; ++b) {
            // Block b starts at value 300 b. A block that was already claimed is passed over, so
            // two threads holding the same values cannot both count as found.
            if (used[b] || !std::equal(block.begin(), block.end(), whole.begin() + b * kCount)) continue;
            used[b] = found = true;
        }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(randCalls(10), std::vector<int>(whole.end() - 10, whole.end()));
}

TEST(CLibraryDraws, OtherSourcesAreCalledOnceForEachValueInOrder) {
    auto calls = std::make_shared<int>(0);
    // The counter is shared so that the test can read it after the fills. It stays at 4 after the
    // empty fill, which therefore made no call.
    const DrawSource counting = [calls] { return ++*calls; };
    EXPECT_EQ(filled(counting, 4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(filled(counting, 0), std::vector<int>{});
    EXPECT_EQ(*calls, 4);
    DrawSource seeded = seededDraws(3), again = seededDraws(3);
    const std::vector<int> block = filled(seeded, 10);
    for (int v : block) EXPECT_EQ(v, again());
}

}  // namespace
