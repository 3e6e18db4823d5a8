/*
 * Hammers reference-counted handles from several threads and checks afterwards that nothing leaked
 * or was freed too early. Two tests hold their threads at a StartLine so that copying and
 * releasing overlap as much as possible, then join before they look at the handles, since a count
 * read earlier could still change. The third runs one producer and one consumer over a
 * mutex-guarded queue and checks by a sum that no item was lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "namespace.h"

namespace {

// Counts live objects, so the test sees exactly when the last handle let go.
struct Tracked {
    explicit Tracked(std::atomic<int>& live) : live(live) { ++live; }
    ~Tracked() { --live; }
    std::atomic<int>& live;
};

// Releases every waiting thread at once.
class StartLine {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a thread that arrives after release(): it finds open already true
        // and goes on, instead of waiting for a notification that has passed.
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
};

constexpr int kThreads = 8;
constexpr int kRounds = 5000;

}  // namespace

TEST(HandleStress, CopiesAndReleasesOnManyThreadsKeepTheCount) {
    std::atomic<int> live{0};
    sharp<Tracked> shared(new Tracked(live));
    StartLine start;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.wait();
            std::vector<sharp<Tracked>> held;
            for (int r = 0; r < kRounds; ++r) {
                held.push_back(shared);
                // At 17 handles the oldest 8 go, leaving 9, so copies and releases stay mixed
                // through the run.
                if (held.size() > 16) held.erase(held.begin(), held.begin() + 8);
                sharp<Tracked> copy;
                copy = held.back();
            }
        });
    }
    start.release();
    for (auto& t : threads) t.join();
    // The vectors died with their thread functions, so shared is the one handle left.
    EXPECT_EQ(shared.useCount(), 1);
    EXPECT_EQ(live.load(), 1);
    shared = sharp<Tracked>();
    EXPECT_EQ(live.load(), 0);
}

TEST(HandleStress, LastReleaseOnAnyThreadFreesTheItemOnce) {
    // Each round hands one item to every thread; whichever thread lets go last frees it.
    for (int round = 0; round < 100; ++round) {
        psv item;
        item.init(Struct);
        item.declare("image", cArray(Ushort, 64, 8, 1), true);
        item.declare("eventType", 1002, true);
        std::vector<psv> copies(kThreads, item);
        // Drops this thread's own handle, so that the last release falls to one of the workers.
        item = psv();
        StartLine start;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.wait();
                // Each thread touches its own element, so the vector needs no lock; mine keeps the
                // item alive once the element is cleared.
                psv mine = copies[t];
                copies[t] = psv();
                psv member = mine["eventType"];
                for (int i = 0; i < 50; ++i) {
                    psv again(mine);
                    member = again["image"];
                }
            });
        }
        start.release();
        for (auto& t : threads) t.join();
        for (const psv& c : copies) ASSERT_EQ(c.get(), nullptr);
    }
}

TEST(HandleStress, ItemsPassedFromStageToStageThroughAQueue) {
    // One producer hands items to one consumer, keeping a copy for a while, as a
    // stage keeps its reference until put returns.
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<psv> queue;
    bool done = false;
    constexpr int kItems = 5000;
    long sum = 0;
    std::thread consumer([&] {
        while (true) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return !queue.empty() || done; });
            // Testing the queue and not done means that items still waiting when done is set are
            // consumed before the thread ends.
            if (queue.empty()) return;
            psv item = queue.front();
            queue.erase(queue.begin());
            // The local handle keeps the item alive, so it can be read without blocking the
            // producer.
            lock.unlock();
            sum += item["n"].rInt();
        }
    });
    std::vector<psv> kept;
    for (int i = 0; i < kItems; ++i) {
        psv item;
        item.init(Struct);
        item.declare("n", i, true);
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(item);
        }
        cv.notify_one();
        kept.push_back(item);
        if (kept.size() > 32) kept.erase(kept.begin());
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    cv.notify_one();
    // sum is a plain long written by the consumer; the join makes it readable here. 0 + 1 + ... +
    // 4999 is 12497500.
    consumer.join();
    EXPECT_EQ(sum, static_cast<long>(kItems) * (kItems - 1) / 2);
}
