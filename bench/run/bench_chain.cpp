// Frames per second through `run` (three stages of pass-through steps,
// 640 x 480 16-bit frames), and the cost of one stage hand-over beside the
// cost of copying the frame and of a media framework's pointer queue,
// measured in the same run.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CEventWorker.h"
#include "CTexture.h"
#include "Render.h"
#include "SEvent.h"
#include "TBuffer.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "handles.h"
#include "pool_binding.h"
#include "run_options.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kRunFrames = 200;
constexpr int kHandOvers = 1000;

std::string stage(const std::string& steps, const std::string& members) {
    return "{\n int eventType = 1\n struct stageBulder {\n  struct preload[] { { "
           "\"" TEST_STEPS_LIBRARY "\" } }\n  string use = steps\n  struct steps[] { " +
           steps + " }\n }\n" + members + "}\n";
}

// `run` on three stages: the test source, then two stages of merge + tpass.
// Argument 1 also writes every item to -out /dev/null (frames inline).
void BM_RunThreeStagesOf640x480Frames(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "bench_chain_run";
    fs::create_directories(dir);
    std::ofstream(dir / "chain.txt")
        << stage("{ tsource }", " struct tsource { int count = " + std::to_string(kRunFrames) +
                                    " int width = 640 int height = 480 }\n")
        << stage("{ merge } { tpass }", "") << stage("{ merge } { tpass }", "");
    std::string output = state.range(0) != 0 ? " -out /dev/null" : "";
    std::string command =
        "cd '" + dir.string() + "' && '" RUN_BINARY "' -c chain.txt" + output + " > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("run failed");
            break;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(kRunFrames, benchmark::Counter::kIsIterationInvariantRate);
    fs::remove_all(dir);
}
BENCHMARK(BM_RunThreeStagesOf640x480Frames)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// End of the reading stage's chain: counts the items that reach it.
class CountingSink : public cChain {
public:
    void put(psv&) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++taken;
        if (taken >= awaited) cond.notify_all();
    }
    void waitFor(int64_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        awaited = count;
        cond.wait(lock, [&] { return taken >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    int64_t taken = 0;
    int64_t awaited = 0;
};

psv frame_item(uint32_t handle) {
    psv item;
    item.init(Struct);
    item.declare("eventType", 1002, true);
    item.declare("handle", static_cast<int>(handle), true);
    return item;
}

double micros_since(std::chrono::steady_clock::time_point start, int count) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() /
           count;
}

// CPU time of `clock` in microseconds.
double cpu_micros(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// The reference hand-over of a media framework: a bounded queue of frame
// pointers between two threads, a mutex and two condition variables (room,
// items), as a GStreamer queue element moves its buffers. 7 places, like the
// ring's free slots.
class PointerQueue {
public:
    void push(const void* frame) {
        std::unique_lock<std::mutex> lock(mutex);
        room.wait(lock, [&] { return frames.size() < kPlaces; });
        frames.push_back(frame);
        lock.unlock();
        items.notify_one();
    }
    const void* pop() {
        std::unique_lock<std::mutex> lock(mutex);
        items.wait(lock, [&] { return !frames.empty(); });
        const void* frame = frames.front();
        frames.pop_front();
        lock.unlock();
        room.notify_one();
        return frame;
    }

private:
    static constexpr size_t kPlaces = 7;
    std::mutex mutex;
    std::condition_variable room;
    std::condition_variable items;
    std::deque<const void*> frames;
};

// Wall time per frame of kHandOvers frames through the queue to a thread
// that pops them all.
double pointer_queue_micros(const void* frame) {
    PointerQueue queue;
    auto start = std::chrono::steady_clock::now();
    std::thread consumer([&] {
        for (int i = 0; i < kHandOvers; ++i) benchmark::DoNotOptimize(queue.pop());
    });
    for (int i = 0; i < kHandOvers; ++i) queue.push(frame);
    consumer.join();
    return micros_since(start, kHandOvers);
}

// One stage hands 640 x 480 u_1x16 frames to the next through its ring
// (Render::put: wait for room, exchange of pool entries, EVENT_DATA when the
// reader went idle), while the next stage takes them on its own thread.
// handover_us is the wall time per item, handover_cpu_us the producer's CPU
// time per item and handover_both_cpu_us the CPU time of both threads per
// item (a reader that spins instead of sleeping shows there); beside them,
// memcpy_us copies one frame and queue_us hands a frame pointer through
// PointerQueue. The ratios memcpy_over_handover and handover_over_queue are
// taken within each repetition.
void BM_StageHandOverBesideFrameCopy(benchmark::State& state) {
    if (handleBase == nullptr) {
        handleBase = init_handles();
        acquire_pool_binding(&set_handles, handleBase);
    }
    psv config;
    config.init(Struct);
    // The reading stage runs its own EVENT_DATA handling into a sink.
    CountingSink sink;
    Render reader(config);
    reader.chainHead = &sink;
    Render producer(config);
    producer.displayName = "bench_";
    producer.ring = new TBuffer(8, "", false);
    producer.nextWorker = &reader;
    reader.start();

    psv header;
    header.init(Struct);
    header.declare("eventType", 1001, true);
    header.declare("dataX", kWidth, true);
    header.declare("dataY", kHeight, true);
    header.declare("dataFormat", std::string("CPU::u_1x16"), true);
    producer.put(header);
    int64_t handed = 1;

    CTexture_u1x16 frame(kWidth, kHeight);
    const std::size_t frameBytes = static_cast<std::size_t>(getPhA(frame.handle)->sizeOf());
    std::vector<uint8_t> from(frameBytes, 7), to(frameBytes);
    double handOverMicros = 0, handOverCpuMicros = 0, bothCpuMicros = 0, copyMicros = 0,
           queueMicros = 0;
    for (auto _ : state) {
        std::vector<psv> items;
        items.reserve(kHandOvers);
        for (int i = 0; i < kHandOvers; ++i) items.push_back(frame_item(frame.handle));

        auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpu_micros(CLOCK_THREAD_CPUTIME_ID);
        const double bothCpuStart = cpu_micros(CLOCK_PROCESS_CPUTIME_ID);
        for (psv& item : items) producer.put(item);
        handOverCpuMicros += (cpu_micros(CLOCK_THREAD_CPUTIME_ID) - cpuStart) / kHandOvers;
        handed += kHandOvers;
        sink.waitFor(handed);
        double handOver = micros_since(start, kHandOvers);
        bothCpuMicros += (cpu_micros(CLOCK_PROCESS_CPUTIME_ID) - bothCpuStart) / kHandOvers;

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kHandOvers; ++i) {
            from[i % frameBytes] = static_cast<uint8_t>(i);
            std::memcpy(to.data(), from.data(), frameBytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        double copy = micros_since(start, kHandOvers);

        queueMicros += pointer_queue_micros(to.data());

        state.SetIterationTime(handOver * kHandOvers * 1e-6);
        handOverMicros += handOver;
        copyMicros += copy;
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["handover_us"] = handOverMicros / iterations;
    state.counters["handover_cpu_us"] = handOverCpuMicros / iterations;
    state.counters["handover_both_cpu_us"] = bothCpuMicros / iterations;
    state.counters["memcpy_us"] = copyMicros / iterations;
    state.counters["queue_us"] = queueMicros / iterations;
    state.counters["memcpy_over_handover"] = copyMicros / handOverMicros;
    state.counters["handover_over_queue"] = handOverMicros / queueMicros;
    state.counters["frame_bytes"] = static_cast<double>(frameBytes);
    reader.exit();
}
BENCHMARK(BM_StageHandOverBesideFrameCopy)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100)
    ->Repetitions(5);

}  // namespace
