// One TBuffer between a producer thread and a consumer thread, 640 x 480
// u_1x16 frames, the consumer woken after each put (the ring alone: a stage
// tells its reader only when the reader went idle, see bench_chain). Each
// iteration measures the ring and its reference in the same run:
//  - exchange mode next to a plain mutex and condition-variable queue of
//    pointers of the same capacity (7 places), in items per second;
//  - copy mode next to memcpy of the same frames into 8 rotating buffers, in
//    GB/s.
// The counters print both figures and their ratio side by side.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CTextureArray.h"
#include "TBuffer.h"
#include "cArray.h"
#include "handles.h"
#include "run/ringbuffer_harness.h"

using namespace ringbuffer_harness;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFrameBytes = kWidth * kHeight * 2.0;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void bind_pool_once() {
    static HandlePool* pool = [] {
        HandlePool* made = init_handles();
        set_handles(made);
        return made;
    }();
    benchmark::DoNotOptimize(pool);
}

// Passes `count` frames through a fresh ring; returns the seconds from the
// first put to the last take. Set-up (slot textures, items) is not timed.
double ring_seconds(bool copyMode, int count) {
    TBuffer ring(8, "", copyMode);
    psv header = make_header(kWidth, kHeight, "CPU::u_1x16");
    ring.put(header);
    psv taken;
    ring.take(taken);
    CTextureArray own(kWidth, kHeight, 1, fmt::u_1x16);
    // One lap makes every slot's texture.
    for (int i = 0; i < ring.size; ++i) {
        psv warm = make_frame(own.items[0]->handle, -1);
        ring.put(warm);
        ring.take(taken);
    }
    std::vector<psv> items;
    for (int i = 0; i < count; ++i) items.push_back(make_frame(own.items[0]->handle, i));
    ConsumerWakeup wakeup;

    const Clock::time_point start = Clock::now();
    std::thread producer([&] {
        for (psv& item : items) {
            ring.waitForRoom();
            ring.put(item);
            wakeup.post();
        }
    });
    int64_t posts = 0;
    for (int received = 0; received < count;) {
        psv item;
        while (ring.take(item)) ++received;
        if (received < count) posts = wakeup.waitBeyond(posts);
    }
    const double elapsed = seconds_since(start);
    producer.join();
    return elapsed;
}

// The reference for exchange mode: pointers through a bounded queue guarded
// by one mutex and two condition variables.
double plain_queue_seconds(int count) {
    std::vector<psv> items;
    for (int i = 0; i < count; ++i) items.push_back(make_frame(1, i));
    std::mutex mutex;
    std::condition_variable notEmpty;
    std::condition_variable notFull;
    std::deque<psv*> queue;

    const Clock::time_point start = Clock::now();
    std::thread producer([&] {
        for (psv& item : items) {
            std::unique_lock<std::mutex> lock(mutex);
            notFull.wait(lock, [&] { return queue.size() < 7; });
            queue.push_back(&item);
            lock.unlock();
            notEmpty.notify_one();
        }
    });
    for (int received = 0; received < count; ++received) {
        std::unique_lock<std::mutex> lock(mutex);
        notEmpty.wait(lock, [&] { return !queue.empty(); });
        benchmark::DoNotOptimize(queue.front());
        queue.pop_front();
        lock.unlock();
        notFull.notify_one();
    }
    const double elapsed = seconds_since(start);
    producer.join();
    return elapsed;
}

// The reference for copy mode: the same frames copied into 8 buffers in turn.
double memcpy_seconds(int count) {
    cArray source(Ushort, kWidth, kHeight, 1);
    std::vector<std::unique_ptr<cArray>> slots;
    for (int i = 0; i < 8; ++i)
        slots.push_back(std::make_unique<cArray>(Ushort, kWidth, kHeight, 1));
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        cArray& slot = *slots[i % 8];
        std::memcpy(slot.data, source.data, source.sizeOf());
        benchmark::ClobberMemory();
    }
    return seconds_since(start);
}

void BM_ExchangeModeVsPlainQueue(benchmark::State& state) {
    bind_pool_once();
    const int count = static_cast<int>(state.range(0));
    double ring = 0;
    double queue = 0;
    for (auto _ : state) {
        const double ringTime = ring_seconds(false, count);
        queue += plain_queue_seconds(count);
        ring += ringTime;
        state.SetIterationTime(ringTime);
    }
    const double items = static_cast<double>(count) * state.iterations();
    state.counters["ring_items_per_s"] = items / ring;
    state.counters["queue_items_per_s"] = items / queue;
    state.counters["ring_time_over_queue"] = ring / queue;
}
BENCHMARK(BM_ExchangeModeVsPlainQueue)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CopyModeVsMemcpy(benchmark::State& state) {
    bind_pool_once();
    const int count = static_cast<int>(state.range(0));
    double ring = 0;
    double plain = 0;
    for (auto _ : state) {
        const double ringTime = ring_seconds(true, count);
        plain += memcpy_seconds(count);
        ring += ringTime;
        state.SetIterationTime(ringTime);
    }
    const double bytes = kFrameBytes * count * state.iterations();
    state.counters["ring_GB_per_s"] = bytes / ring / 1e9;
    state.counters["memcpy_GB_per_s"] = bytes / plain / 1e9;
    state.counters["ring_share_of_memcpy"] = plain / ring;
}
BENCHMARK(BM_CopyModeVsMemcpy)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
