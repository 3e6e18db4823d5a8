#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "framework/handles_fresh_pool.h"
#include "handles.h"

using HandlePoolConcurrency = FreshPool;

// Stage threads allocate, exchange and free handles at the same time: no
// number may be handed to two threads at once, and every number comes back.
TEST_F(HandlePoolConcurrency, StageThreadsNeverShareANumberAndAllNumbersReturn) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    constexpr int kRounds = 50;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    std::vector<int> owners(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint32_t> mine;
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kPerThread; ++i) {
                    uint32_t h = allocHandle();
                    if (getPhA(h) != nullptr) ++clashes;
                    setPhA(h, &owners[t]);
                    mine.push_back(h);
                }
                for (size_t i = 1; i < mine.size(); ++i) ex(mine[i - 1], mine[i]);
                for (uint32_t h : mine) {
                    if (static_cast<void*>(getPhA(h)) != &owners[t]) ++clashes;
                    setPhA(h, nullptr);
                    freeHandle(h);
                }
                mine.clear();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(clashes.load(), 0);
    EXPECT_TRUE(handlesInUse().empty());
    std::vector<uint32_t> numbers(pool->freeList.begin(), pool->freeList.end());
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), 2047u);
    for (uint32_t i = 0; i < 2047; ++i) ASSERT_EQ(numbers[i], i + 1);
}
