/*
 * Runs four parsers at the same time, one per thread, each over its own text, and checks after
 * joining that each thread got its own 200 blocks in order. Every thread uses a different letter
 * in its member names, so state shared between parsers would show up as foreign names, wrong
 * numbers or missing blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "nspars_render.h"

namespace {

// Blocks "{ int <letter><i> = <i> }" for i from 0 to count - 1.
std::string blocks(char letter, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "{ int " + std::string(1, letter) + std::to_string(i) + " = " + std::to_string(i) + " }\n";
    }
    return text;
}

TEST(ConfigReaderThreads, ParsersOnSeveralThreadsEachReadTheirOwnBlocks) {
    constexpr int kThreads = 4;
    constexpr int kBlocks = 200;
    std::vector<std::vector<std::string>> read(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it. Each thread appends only to its own
        // element of read, which is sized beforehand, so no lock is needed.
        threads.emplace_back([t, &read] {
            const char letter = static_cast<char>('a' + t);
            std::unique_ptr<TextParser> parser = parser_over(blocks(letter, kBlocks));
            psv block;
            while (parser->parse(block)) read[t].push_back(render(block));
            // The parse() call that returns false leaves an empty block; recording it explains the
            // extra "{}" entry.
            read[t].push_back(render(block));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(read[t].size(), kBlocks + 1u);
        const std::string letter(1, static_cast<char>('a' + t));
        for (int i = 0; i < kBlocks; ++i) {
            EXPECT_EQ(read[t][i], "{" + letter + std::to_string(i) + "=Int " + std::to_string(i) + "}");
        }
        EXPECT_EQ(read[t][kBlocks], "{}");
    }
}

}  // namespace
