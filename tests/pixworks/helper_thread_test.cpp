/*
 * Checks that a helper thread runs its tasks apart from the caller, one after another, and that
 * runBeside, await and the destructor each wait for the work handed over. The tasks write into
 * locals captured by reference. The checks therefore read those locals only after one of these
 * waits has returned, which is also what keeps the locals alive long enough for the task.
 */
#include "helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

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
    // Atomic because the two tasks of runBeside may increment it at the same moment from two
    // threads.
    std::atomic<int> runs{0};
    { HelperThread unused; }
    {
        HelperThread once;
        once.runBeside([&] { ++runs; }, [&] { ++runs; });
    }
    EXPECT_EQ(runs.load(), 2);
}

// start returns while its task still runs (the task waits for the caller),
// await returns once it has finished, and tasks run one after another.
TEST(HelperThread, StartedTaskRunsBesideTheCallerUntilAwaited) {
    HelperThread helper;
    for (int round = 0; round < 50; ++round) {
        std::promise<void> released;
        std::shared_future<void> release = released.get_future().share();
        std::atomic<bool> waitedForRelease{false};
        int done = 0;
        helper.start([&, release] {
            waitedForRelease = release.wait_for(std::chrono::seconds(20)) ==
                               std::future_status::ready;
            done = round + 1;
        });
        // If start ran the task before returning, this line would come too late: the task would
        // wait out its 20 seconds and store false.
        released.set_value();
        helper.await();
        ASSERT_TRUE(waitedForRelease) << "start returned only after its task";
        ASSERT_EQ(done, round + 1);
    }
    std::vector<int> order;
    // k is copied because the loop moves on before the task runs; order needs no lock as long as
    // tasks never overlap.
    for (int k = 0; k < 20; ++k) helper.start([&order, k] { order.push_back(k); });
    helper.await();
    std::vector<int> expected(20);
    for (int k = 0; k < 20; ++k) expected[k] = k;
    EXPECT_EQ(order, expected);
}

TEST(HelperThread, DestructorLetsAStartedTaskFinish) {
    std::atomic<int> finished{0};
    {
        HelperThread helper;
        helper.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        });
    }
    EXPECT_EQ(finished.load(), 1);
}
