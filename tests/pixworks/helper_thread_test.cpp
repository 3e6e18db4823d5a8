#include "helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(HelperThread, RunsTheHelperTaskOnItsOwnThreadAndReturnsWhenBothAreDone) {
    HelperThread helper;
    std::thread::id first;
    for (int round = 0; round < 200; ++round) {
        std::thread::id helperId, ownId;
        int helperDone = 0, ownDone = 0;
        helper.runBeside(
            [&] {
                helperId = std::this_thread::get_id();
                helperDone = round;
            },
            [&] {
                ownId = std::this_thread::get_id();
                ownDone = round;
            });
        ASSERT_EQ(helperDone, round);
        ASSERT_EQ(ownDone, round);
        EXPECT_EQ(ownId, std::this_thread::get_id());
        EXPECT_NE(helperId, ownId);
        if (round == 0) first = helperId;
        EXPECT_EQ(helperId, first) << "one helper thread for the step's life";
    }
}

TEST(HelperThread, AnUnusedHelperStartsNoThreadAndEndsAtOnce) {
    std::atomic<int> runs{0};
    { HelperThread unused; }
    {
        HelperThread once;
        once.runBeside([&] { ++runs; }, [&] { ++runs; });
    }
    EXPECT_EQ(runs.load(), 2);
}
