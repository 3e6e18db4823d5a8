#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "CEventWorker.h"

namespace {

struct Tick {
    int code = 0;
};

// Counts handled events; the benchmark thread waits until a target is reached.
class CountingWorker : public CEventWorker<Tick> {
public:
    ~CountingWorker() override { exit(); }
    void eventSwitch(Tick&) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++handled;
        cond.notify_all();
    }
    void waitFor(long count) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return handled >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    long handled = 0;
};

// Throughput: one producer posts a burst, the worker drains it.
void BM_PostBurstAndDrain(benchmark::State& state) {
    const int burst = int(state.range(0));
    CountingWorker worker;
    worker.start();
    long total = 0;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) worker.putEvent({i});
        total += burst;
        worker.waitFor(total);
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_PostBurstAndDrain)->Arg(1)->Arg(64)->Arg(4096)->UseRealTime();

// Hand-over latency: two workers pass one event back and forth.
class Bouncer : public CEventWorker<Tick> {
public:
    ~Bouncer() override { exit(); }
    void eventSwitch(Tick& tick) override {
        if (tick.code > 0) {
            peer->putEvent({tick.code - 1});
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cond.notify_all();
    }
    void waitDone() {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return done; });
        done = false;
    }
    Bouncer* peer = nullptr;

private:
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
};

void BM_PingPongHandOver(benchmark::State& state) {
    constexpr int hops = 1000;
    Bouncer a, b;
    a.peer = &b;
    b.peer = &a;
    a.start();
    b.start();
    for (auto _ : state) {
        a.putEvent({hops});
        // hops is even: the last hop lands on a.
        a.waitDone();
    }
    state.SetItemsProcessed(state.iterations() * (hops + 1));
}
BENCHMARK(BM_PingPongHandOver)->UseRealTime();

}  // namespace
