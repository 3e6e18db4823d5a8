#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CEventWorker.h"

// Event record of the worker tests: a code and the index of the posting thread.
struct Probe {
    int code = 0;
    int source = 0;
};

// Gate that a handler can wait at until the test thread opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        cond.notify_all();
    }
    void waitOpen() {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [this] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    bool opened = false;
};

// Worker that records every event it handles, checks that no two handlers
// overlap, and runs an optional hook per event on the worker's thread.
template <class Base>
class RecordingWorker : public Base {
public:
    std::function<void(Probe&)> hook;

    ~RecordingWorker() override { this->exit(); }

    void eventSwitch(Probe& event) override {
        if (++inside > 1) overlapped = true;
        if (hook) hook(event);
        --inside;
        std::lock_guard<std::mutex> lock(mutex);
        handled.push_back(event);
        cond.notify_all();
    }

    // Waits until at least `count` events were handled; returns all so far.
    std::vector<Probe> waitHandled(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return handled.size() >= count; });
        return handled;
    }

    // waitHandled with a limit; false when fewer arrived in time.
    bool waitHandledFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, limit, [&] { return handled.size() >= count; });
    }

    std::vector<Probe> handledSoFar() {
        std::lock_guard<std::mutex> lock(mutex);
        return handled;
    }

    bool handlersOverlapped() const { return overlapped; }

private:
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Probe> handled;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

using Recorder = RecordingWorker<CEventWorker<Probe>>;
using MasterRecorder = RecordingWorker<CMasterEventWorker<Probe>>;

inline std::vector<int> codes_of(const std::vector<Probe>& events) {
    std::vector<int> codes;
    for (const Probe& e : events) codes.push_back(e.code);
    return codes;
}

// Posts `perProducer` events from each of `producers` threads (code: the
// thread's sequence number, source: the thread) to a running worker and
// checks that it handled them one at a time, each thread's in posting order.
inline void expect_posting_order_per_producer(int producers, int perProducer) {
    Recorder worker;
    worker.start();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&worker, p, perProducer] {
            for (int i = 0; i < perProducer; ++i) worker.putEvent({i, p});
        });
    for (std::thread& t : threads) t.join();

    std::vector<Probe> handled = worker.waitHandled(producers * perProducer);
    ASSERT_EQ(handled.size(), size_t(producers * perProducer));
    EXPECT_FALSE(worker.handlersOverlapped());
    std::vector<int> nextOf(producers, 0);
    for (const Probe& e : handled) {
        ASSERT_EQ(e.code, nextOf[e.source]) << "producer " << e.source;
        ++nextOf[e.source];
    }
}
