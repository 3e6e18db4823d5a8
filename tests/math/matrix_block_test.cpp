// Element blocks: layout, and the reuse of small blocks per thread.
#include "matrix_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
    std::memcpy(&allocation, static_cast<const unsigned char*>(block) - sizeof(void*),
                sizeof(void*));
    EXPECT_GE(start - allocation, 9u);
    EXPECT_LE(start - allocation, 40u);
}

}  // namespace

TEST(MatrixBlock, EverySizeAroundTheReusedClassesHoldsItsBytes) {
    for (std::size_t bytes :
         {0, 1, 31, 32, 33, 63, 64, 65, 72, 128, 129, 255, 256, 257, 511, 512, 513, 4096}) {
        SCOPED_TRACE(bytes);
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
        for (void*& block : blocks) block = matrix_block_alloc_uninitialised(200);
    });
    allocator.join();
    for (void* block : blocks) {
        expect_block_layout(block);
        matrix_block_free(block);
    }
}
