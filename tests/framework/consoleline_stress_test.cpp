/*
 * Eight threads write 500 numbered lines each into one shared string stream, and after all have
 * joined, the text is split again to check that each line is whole and each number from 0 to 3999
 * appears once.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleLine.h"

// Stage threads print formatted lines into one stream at once: every line
// arrives whole, with its own field width.
TEST(ConsoleLine, LinesOfConcurrentThreadsArriveWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    std::ostringstream target;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&target, t] {
            for (int i = 0; i < kLines; ++i) {
                // The numbers do not repeat across threads: thread 3 writes 1507 at i = 7.
                ConsoleLine(target) << std::setw(15) << t * kLines + i << " line\n";
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<bool> seen(kThreads * kLines, false);
    std::istringstream lines(target.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Fifteen columns for the number and five characters for " line".
        ASSERT_EQ(line.size(), 20u) << line;
        int value = std::stoi(line.substr(0, 15));
        // Both bounds are asserted because value indexes seen below.
        ASSERT_GE(value, 0);
        ASSERT_LT(value, kThreads * kLines);
        std::ostringstream expected;
        expected << std::setw(15) << value << " line";
        ASSERT_EQ(line, expected.str());
        EXPECT_FALSE(seen[value]) << value;
        seen[value] = true;
    }
    EXPECT_EQ(count, kThreads * kLines);
}
