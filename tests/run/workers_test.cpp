/*
 * Sets out the rules of a worker's life: events queue up before the start, run one at a time in
 * order, and are dropped unhandled once the loop is told to end. Recorder notes what was handled,
 * and pairs of gates hold a handler at a known point so that the order of steps does not depend on
 * timing. The master tests add ownership: stopping or deleting a parent stops its children first,
 * and StopLog keeps the order in which the loops returned.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "run/workers_probe.h"

namespace {

TEST(EventWorker, EventsPostedBeforeStartAreHandledInOrderOnceItRuns) {
    Recorder worker;
    for (int code = 1; code <= 5; ++code) worker.putEvent({code, 0});
    worker.start();
    EXPECT_EQ(codes_of(worker.waitHandled(5)), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(EventWorker, EventsFromSeveralThreadsAreHandledOneAtATimeInPostingOrder) {
    expect_posting_order_per_producer(4, 200);
}

TEST(EventWorker, HandlerPostingToItsOwnWorkerSeesItAfterEventsAlreadyQueued) {
    Recorder worker;
    Gate entered, release;
    // Event 1 is held at the second gate until 2 and 3 are queued, so 99 must land behind them.
    // Without the gates 99 could be posted before 2, and the expected order would depend on
    // timing.
    worker.hook = [&](Probe& e) {
        if (e.code != 1) return;
        entered.open();
        release.waitOpen();
        worker.putEvent({99, 0});
    };
    worker.start();
    worker.putEvent({1, 0});
    entered.waitOpen();
    worker.putEvent({2, 0});
    worker.putEvent({3, 0});
    release.open();
    EXPECT_EQ(codes_of(worker.waitHandled(4)), (std::vector<int>{1, 2, 3, 99}));
}

TEST(EventWorker, WaitUntilIdleReturnsOnceTheQueueIsEmptyAndNoEventRuns) {
    Recorder worker;
    Gate entered, release;
    worker.hook = [&](Probe& e) {
        if (e.code != 1) return;
        entered.open();
        release.waitOpen();
    };
    worker.start();
    worker.putEvent({1, 0});
    worker.putEvent({2, 0});
    entered.waitOpen();
    // Event 1 is held at the release gate and 2 is still queued, so the 20 ms have to run out.
    EXPECT_FALSE(worker.waitUntilIdle(std::chrono::milliseconds(20))) << "an event is still being handled";
    release.open();
    EXPECT_TRUE(worker.waitUntilIdle(std::chrono::seconds(60)));
    EXPECT_EQ(codes_of(worker.waitHandled(2)), (std::vector<int>{1, 2})) << "both events ran before idle";
    worker.exit();
    // With a limit of zero there is no time to become idle: the stopped state itself has to count.
    EXPECT_TRUE(worker.waitUntilIdle(std::chrono::milliseconds(0))) << "a stopped worker counts as idle";
}

TEST(EventWorker, HighPriorityEventGoesToTheFrontOfTheQueue) {
    struct Urgent : Recorder {
        bool isHiPriority(Probe& e) override { return e.code == 7; }
    } worker;
    // All three are queued before the thread exists, so 7 overtakes 1 and 2 whatever the timing.
    worker.putEvent({1, 0});
    worker.putEvent({2, 0});
    worker.putEvent({7, 0});
    worker.start();
    EXPECT_EQ(codes_of(worker.waitHandled(3)), (std::vector<int>{7, 1, 2}));
}

TEST(EventWorker, GoExitMakesTheLoopDiscardQueuedEventsUnhandled) {
    Recorder worker;
    Gate entered, release;
    worker.hook = [&](Probe& e) {
        if (e.code == 1) {
            entered.open();
            release.waitOpen();
        }
    };
    worker.start();
    worker.putEvent({1, 0});
    entered.waitOpen();
    worker.putEvent({2, 0});
    worker.putEvent({3, 0});
    // Has to return while event 1 is still being handled: if it waited for the handler, the gate
    // below would never open and the test would hang.
    worker.go_exit();
    release.open();
    // go_exit only asks the loop to end; the finished state is certain once the thread is joined.
    worker.join();
    EXPECT_TRUE(worker.isFinished());
    EXPECT_EQ(codes_of(worker.handledSoFar()), std::vector<int>{1});

    // After the end a post is dropped, and exit does not bring the loop back to handle it.
    worker.putEvent({4, 0});
    worker.exit();
    EXPECT_EQ(codes_of(worker.handledSoFar()), std::vector<int>{1});
}

TEST(EventWorker, GoExitOnAnIdleWorkerEndsTheLoopWithoutHandlingAnything) {
    Recorder worker;
    worker.start();
    // The thread may not have reached its loop yet, or may already be waiting on the empty queue;
    // the request must end it in both cases.
    worker.go_exit();
    worker.join();
    EXPECT_TRUE(worker.isFinished());
    EXPECT_TRUE(worker.handledSoFar().empty());
}

TEST(EventWorker, ExitWaitsForTheThreadAndASecondExitReturnsAtOnce) {
    Recorder worker;
    worker.start();
    worker.putEvent({1, 0});
    worker.waitHandled(1);
    worker.exit();
    EXPECT_TRUE(worker.isFinished());
    worker.exit();
    EXPECT_TRUE(worker.isFinished());
}

TEST(EventWorker, ExitFromSeveralThreadsAtOnceReturnsOnlyAfterTheLoopEnded) {
    Recorder worker;
    worker.start();
    std::vector<std::thread> stoppers;
    std::atomic<int> sawFinished{0};
    for (int i = 0; i < 3; ++i)
        stoppers.emplace_back([&] {
            worker.exit();
            // Each thread looks right after its own exit. If a call returned early because another
            // thread was already stopping the worker, it could see an unfinished loop and leave
            // the count below 3.
            if (worker.isFinished()) ++sawFinished;
        });
    for (std::thread& t : stoppers) t.join();
    EXPECT_EQ(sawFinished, 3);
}

TEST(EventWorker, WorkerNeverStartedIsMarkedFinishedByExit) {
    Recorder worker;
    worker.putEvent({1, 0});
    // No thread ever ran, so there is nothing to join, and the queued event is not handled on the
    // calling thread either.
    worker.exit();
    EXPECT_TRUE(worker.isFinished());
    EXPECT_TRUE(worker.handledSoFar().empty());
}

TEST(EventWorker, ExitOnTheWorkersOwnThreadThrowsInsteadOfJoiningItself) {
    Recorder worker;
    std::string caught;
    worker.hook = [&](Probe&) {
        // Caught inside the handler, so that the loop goes on and the event is still recorded for
        // waitHandled.
        try {
            worker.exit();
        } catch (const char* text) {
            caught = text;
        }
    };
    worker.start();
    worker.putEvent({1, 0});
    worker.waitHandled(1);
    // The refused call must not use up the stop: an exit from another thread still has to work.
    worker.exit();
    EXPECT_FALSE(caught.empty());
}

TEST(EventWorker, RunHereHandlesTheEventsOnTheCallingThreadUntilTheLoopEnds) {
    Recorder worker;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<bool> onCaller, ownThread;
    worker.hook = [&](Probe& e) {
        onCaller.push_back(std::this_thread::get_id() == caller);
        ownThread.push_back(worker.isOwnThread());
        // Ends the loop from within: 3 itself is still recorded, while 4, already queued, is
        // discarded.
        if (e.code == 3) worker.go_exit();
    };
    for (int code = 1; code <= 4; ++code) worker.putEvent({code, 0});
    // Blocks until the loop ends, which is why the events are queued beforehand.
    worker.runHere();
    EXPECT_EQ(codes_of(worker.handledSoFar()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(onCaller, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(ownThread, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(worker.isFinished());
    // A worker runs once: after runHere neither a thread nor a second run on the caller is
    // accepted.
    EXPECT_THROW(worker.start(), const char*);
    EXPECT_THROW(worker.runHere(), const char*);
}

TEST(Thread, StartingTwiceThrows) {
    Recorder worker;
    worker.start();
    EXPECT_TRUE(worker.isStarted());
    EXPECT_THROW(worker.start(), const char*);
}

// Records, for every worker of a tree, the moment its loop returned.
class StopLog {
public:
    // Turns the address into a number, so that a worker can still be looked up after it was
    // deleted, without using its dangling pointer.
    static std::uintptr_t idOf(const void* worker) {
        return reinterpret_cast<std::uintptr_t>(worker);
    }
    void add(const void* worker) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(idOf(worker));
    }
    size_t positionOf(std::uintptr_t worker) {
        std::lock_guard<std::mutex> lock(mutex);
        // An id that was never added gives the size of the log, one past the last valid position.
        return size_t(std::find(order.begin(), order.end(), worker) - order.begin());
    }
    size_t positionOf(const void* worker) { return positionOf(idOf(worker)); }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size();
    }

private:
    std::mutex mutex;
    std::vector<std::uintptr_t> order;
};

// Master that logs itself when its loop has returned and counts its own deletion. The log and the
// counter are held by reference and must outlive it.
class LoggedMaster : public CMasterEventWorker<Probe> {
public:
    LoggedMaster(StopLog& log, int& deleted) : log(log), deleted(deleted) {}
    ~LoggedMaster() override {
        // Must come first: the thread runs this class's startPoint and writes to the log, so it
        // has to end before the object is taken apart.
        exit();
        ++deleted;
    }
    void startPoint() override {
        // Returns only when the loop has ended, so the entry below marks the stop and not the
        // start.
        CMasterEventWorker::startPoint();
        log.add(this);
    }
    const std::set<CMasterEventWorker*>& childSet() const { return children; }

private:
    StopLog& log;
    int& deleted;
};

TEST(MasterEventWorker, DeletingAMasterStopsEveryChildBeforeItselfLeavesFirst) {
    StopLog log;
    int deleted = 0;
    auto* root = new LoggedMaster(log, deleted);
    auto* left = new LoggedMaster(log, deleted);
    auto* right = new LoggedMaster(log, deleted);
    auto* leaf = new LoggedMaster(log, deleted);
    root->adopt(left);
    root->adopt(right);
    left->adopt(leaf);
    EXPECT_EQ(leaf->getParent(), left);
    EXPECT_EQ(left->getParent(), root);
    EXPECT_EQ(root->getParent(), nullptr);

    const std::uintptr_t rootId = StopLog::idOf(root);
    const std::uintptr_t leftId = StopLog::idOf(left);
    const std::uintptr_t leafId = StopLog::idOf(leaf);
    // The set is ordered by address, not by adoption, so either left or right may come first; the
    // expected order is therefore read from the set.
    const std::uintptr_t firstChild = StopLog::idOf(*root->childSet().begin());
    const std::uintptr_t secondChild = StopLog::idOf(*std::next(root->childSet().begin()));
    for (LoggedMaster* w : {root, left, right, leaf}) w->start();

    delete root;
    // If left sorts first, the only order that passes is leaf, left, right, root, at positions 0
    // to 3.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(deleted, 4);
    EXPECT_LT(log.positionOf(leafId), log.positionOf(leftId));
    EXPECT_LT(log.positionOf(firstChild), log.positionOf(secondChild));
    EXPECT_EQ(log.positionOf(rootId), 3u);
}

TEST(MasterEventWorker, ExitStopsTheTreeButKeepsTheChildren) {
    StopLog log;
    int deleted = 0;
    LoggedMaster root(log, deleted);
    auto* child = new LoggedMaster(log, deleted);
    root.adopt(child);
    root.start();
    child->start();
    root.exit();
    EXPECT_TRUE(child->isFinished());
    EXPECT_TRUE(root.isFinished());
    EXPECT_EQ(log.positionOf(child), 0u);
    EXPECT_EQ(log.positionOf(&root), 1u);
    // Read while root is still alive; the child is deleted along with root at the end of the
    // scope.
    EXPECT_EQ(deleted, 0);
}

TEST(MasterEventWorker, AdoptRefusesNullSelfAndAChildWithAParent) {
    CMasterEventWorker<Probe> first;
    CMasterEventWorker<Probe> second;
    auto* child = new CMasterEventWorker<Probe>;
    first.adopt(child);
    EXPECT_THROW(first.adopt(nullptr), const char*);
    EXPECT_THROW(first.adopt(&first), const char*);
    // If second took the child as well, both masters would delete it.
    EXPECT_THROW(second.adopt(child), const char*);
    EXPECT_STREQ(first.name(), "CMasterEventWorker");
}

}  // namespace
