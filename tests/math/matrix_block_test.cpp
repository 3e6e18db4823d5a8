// Element blocks: layout, and the reuse of small blocks per thread.
#include "matrix_block.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A 32-byte aligned start whose slot before it holds an address up to 40
// bytes below.
void expect_block_layout(const void* block) {
    ASSERT_NE(block, nullptr);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    EXPECT_EQ(start % 32, 0u);
    std::uintptr_t allocation = 0;
    // memcpy reads the stored address without treating the bytes before the block as a pointer
    // object.
    std::memcpy(&allocation, static_cast<const unsigned char*>(block) - sizeof(void*),
                sizeof(void*));
    // The range 9..40 spans 32 consecutive distances, so exactly one of them reaches a 32-byte
    // boundary. An allocation at 23 modulo 32 starts its block 9 bytes on, and one at 24 starts it
    // 40 bytes on.
    EXPECT_GE(start - allocation, 9u);
    EXPECT_LE(start - allocation, 40u);
}

// Blocks handed from one running thread to another, in order.
class BlockQueue {
public:
    void put(unsigned char* block) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_.push_back(block);
        }
        // The lock is released first, so the woken thread does not run straight into a held mutex.
        ready_.notify_one();
    }
    unsigned char* take() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers spurious wakeups and a block that was put before the wait began.
        ready_.wait(lock, [&] { return !blocks_.empty(); });
        unsigned char* block = blocks_.front();
        blocks_.pop_front();
        return block;
    }

private:
    // Guards blocks_; both ends of the queue are touched only while it is held.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<unsigned char*> blocks_;
};

// Sizes range over 0..699 and depend only on i, so both traders know the size of item i without
// sending it. Item 19 gives 703 % 700 = 3.
std::size_t size_of_item(int i) { return static_cast<std::size_t>((i * 37) % 700); }

}  // namespace

TEST(MatrixBlock, EverySizeAroundTheReusedClassesHoldsItsBytes) {
    for (std::size_t bytes :
         {0, 1, 31, 32, 33, 63, 64, 65, 72, 128, 129, 255, 256, 257, 511, 512, 513, 4096}) {
        SCOPED_TRACE(bytes);
        // Later rounds may receive the block that the previous round filled with 0xab, so stale
        // bytes would show if reuse skipped the clearing. Size 0 must also yield a real block.
        for (int round = 0; round < 3; ++round) {
            unsigned char* block = static_cast<unsigned char*>(matrix_block_alloc(bytes));
            expect_block_layout(block);
            for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
            std::memset(block, 0xab, bytes);
            matrix_block_free(block);
        }
    }
}

TEST(MatrixBlock, AFreedSmallBlockIsReusedZeroFilledByTheSameThread) {
    unsigned char* first = static_cast<unsigned char*>(matrix_block_alloc(128));
    std::memset(first, 0xab, 128);
    matrix_block_free(first);
    // 100 bytes falls in the same class as 128, so the block just freed must come back.
    unsigned char* again = static_cast<unsigned char*>(matrix_block_alloc(100));
    EXPECT_EQ(again, first);
    expect_block_layout(again);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(again[i], 0) << "byte " << i;
    matrix_block_free(again);
    matrix_block_free(nullptr);
}

// Blocks move between threads freely; each thread gives its kept blocks
// back when it ends (the leak checker of the sanitizer build watches).
TEST(MatrixBlock, BlocksFreedOnAnotherThreadStayUsable) {
    std::vector<void*> blocks;
    // Sizes run from 0 to 152 in steps of 8, each used twice, so the freeing thread receives
    // blocks of several classes.
    for (int i = 0; i < 40; ++i)
        blocks.push_back(matrix_block_alloc(static_cast<std::size_t>(8 * (i % 20))));
    std::thread freer([&] {
        for (void* block : blocks) matrix_block_free(block);
        for (int i = 0; i < 10; ++i) {
            void* block = matrix_block_alloc(64);
            expect_block_layout(block);
            matrix_block_free(block);
        }
    });
    freer.join();
    std::thread allocator([&] {
        // These blocks outlive the thread that allocated them and are freed by the main thread
        // after the join.
        for (void*& block : blocks) block = matrix_block_alloc_uninitialised(200);
    });
    allocator.join();
    for (void* block : blocks) {
        expect_block_layout(block);
        matrix_block_free(block);
    }
}

TEST(MatrixBlock, AKeptBlockIsHandedOutOnlyForItsOwnSizeClass) {
    for (std::size_t bytes : {32, 64, 128, 256, 512}) {
        SCOPED_TRACE(bytes);
        void* kept = matrix_block_alloc(bytes);
        matrix_block_free(kept);
        // One byte more than the class holds must not get the kept block: 65 bytes would overrun a
        // 64-byte one.
        void* larger = matrix_block_alloc_uninitialised(bytes + 1);
        EXPECT_NE(larger, kept);
        expect_block_layout(larger);
        // Just over half the class size still belongs to it, as 33 does to the 64-byte class, so
        // the kept block must return.
        void* same = matrix_block_alloc_uninitialised(bytes / 2 + 1);
        EXPECT_EQ(same, kept);
        matrix_block_free(larger);
        matrix_block_free(same);
    }
}

TEST(MatrixBlock, MoreFreesThanAThreadKeepsLeaveEveryBlockDistinctAndUsable) {
    std::vector<void*> blocks;
    for (int i = 0; i < 30; ++i) blocks.push_back(matrix_block_alloc(128));
    for (void* block : blocks) matrix_block_free(block);
    blocks.clear();
    // Nothing is freed in this loop, so all 30 blocks are live together and one handed out twice
    // would shrink the set below.
    for (int i = 0; i < 30; ++i) {
        blocks.push_back(matrix_block_alloc(120));
        expect_block_layout(blocks.back());
        for (int k = 0; k < 120; ++k) ASSERT_EQ(static_cast<unsigned char*>(blocks.back())[k], 0);
        // Dirties the full 128 bytes of the class, not just the 120 requested.
        std::memset(blocks.back(), i, 128);
    }
    EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
    for (void* block : blocks) matrix_block_free(block);
}

// Two threads at work at once: each allocates blocks of mixed sizes and hands
// them to the other, which checks their bytes and frees them into its own
// lists while it keeps allocating from them.
TEST(MatrixBlock, BlocksTradedBetweenRunningThreadsKeepTheirBytes) {
    constexpr int kItems = 20000;
    BlockQueue toSecond, toFirst;
    auto trade = [](BlockQueue& out, BlockQueue& in, unsigned char mark, unsigned char otherMark) {
        for (int i = 0; i < kItems; ++i) {
            const std::size_t bytes = size_of_item(i);
            auto* block = static_cast<unsigned char*>(matrix_block_alloc_uninitialised(bytes));
            if (!block) return false;
            std::memset(block, mark, bytes);
            // Each side puts before it takes, so the two threads do not start out waiting on each
            // other.
            out.put(block);
            unsigned char* received = in.take();
            // The queues are first in, first out and both sides count alike, so the received block
            // has the size of this side's item i.
            for (std::size_t k = 0; k < bytes; ++k)
                if (received[k] != otherMark) return false;
            if (reinterpret_cast<std::uintptr_t>(received) % 32 != 0) return false;
            matrix_block_free(received);
        }
        return true;
    };
    bool secondOk = false;
    std::thread second([&] { secondOk = trade(toFirst, toSecond, 0xb2, 0xa1); });
    // The main thread runs the same loop with queues and marks swapped. secondOk is read only
    // after the join, which makes the other thread's write visible.
    const bool firstOk = trade(toSecond, toFirst, 0xa1, 0xb2);
    second.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
}
