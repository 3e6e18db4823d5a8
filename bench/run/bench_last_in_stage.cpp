// cu2f and cf2u last in a stage: the step, loaded from pixworks, hands each
// frame to its stage, whose ring passes it to a reading stage on its own
// thread (a sink that reads every cache line of the frame, as a next step
// would), so the step writes each frame into the array the ring gave back.
// Beside it the same step in the middle of a chain (its output stays its
// own) and OpenCV's convertTo on two frames in turn into one output, as the
// step reads two frames in turn. Time per frame on the step's thread, after
// an untimed round on each side, with the part of it spent handing the frame
// to the ring (waits for room included); after the usual table, a summary
// prints the medians and the ratios.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "counter_table.h"
#include "frame_size.h"
#include "loaded_pixworks.h"
#include "Render.h"
#include "TBuffer.h"

namespace {

const FrameSize kSizes[] = {{640, 480}, {1920, 1080}};
constexpr int kFrames = 200;
constexpr int kRepetitions = 9;
constexpr int kRingSlots = 8;  // as `run` makes its rings

struct Conversion {
    const char* step;
    eMode input;
    const char* format;
    int cvType;  // of the output
    double offset;
};
const Conversion kConversions[] = {{"cu2f", fmt::u_1x16, "CPU::u_1x16", CV_32F, -32768.0},
                                   {"cf2u", fmt::f_1x32, "CPU::f_1x32", CV_16U, 32768.0}};

// The reading stage's chain: reads one byte of every cache line of each
// frame and counts the items.
class ReadingSink : public cChain {
public:
    void put(psv& item) override {
        const psv* handle = item.rNs().lookup("handle");
        if (handle != nullptr && handle->type() == Int) {
            if (const cArray* pixels = getPhA(static_cast<uint32_t>(handle->rInt()))) {
                unsigned sum = 0;
                const int bytes = pixels->sizeOf();
                for (int i = 0; i < bytes; i += 64) sum += pixels->data[i];
                benchmark::DoNotOptimize(sum);
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return !held; });
        ++taken;
        cond.notify_all();
    }
    // While held, the sink keeps the item it reads and the ring fills up.
    void hold(bool on) {
        std::lock_guard<std::mutex> lock(mutex);
        held = on;
        cond.notify_all();
    }
    void waitFor(int64_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return taken >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    int64_t taken = 0;
    bool held = false;
};

// Between the step and its stage: the time of the hand-over to the ring
// (waits for room included).
class TimedHandOver : public cChain {
public:
    explicit TimedHandOver(cChain& stage) : stage(stage) {}
    void put(psv& item) override {
        const auto start = std::chrono::steady_clock::now();
        stage.put(item);
        micros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                      .count();
    }
    double micros = 0;

private:
    cChain& stage;
};

void fill(const TestFrame& frame, eMode mode, int seed) {
    if (mode == fmt::f_1x32) {
        frame.fill<float>([seed](int x, int y) {
            return static_cast<float>((x * 37 + y * 101 + seed) % 70000) - 35000.0f;
        });
    } else {
        frame.fill<uint16_t>([seed](int x, int y) { return static_cast<uint16_t>(x * 37 + y * 101 + seed); });
    }
}

// Page faults of the calling thread so far (first touches of fresh memory
// included).
long thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double micros_since(std::chrono::steady_clock::time_point start, int count) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
           count;
}

// Two frames in turn through the step, `count` of them; microseconds per frame.
double step_micros(cChain& step, const TestFrame& frame, int count) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        psv item = frame.item();
        step.put(item);
    }
    return micros_since(start, count);
}

void BM_LastInStage(benchmark::State& state, Conversion c, FrameSize size) {
    psv config = make_header(size.width, size.height, c.format);
    ReadingSink sink;
    Render reader(config);
    reader.chainHead = &sink;
    Render stage(config);
    stage.displayName = "bench_";
    stage.ring = new TBuffer(kRingSlots, "", false);
    stage.nextWorker = &reader;
    reader.start();
    std::unique_ptr<cChain> step = pixworks().create(c.step);
    TimedHandOver handOver(stage);
    step->setNext(&handOver);
    psv header = make_header(size.width, size.height, c.format);
    step->put(header);
    TestFrame frame(c.input, size.width, size.height);
    fill(frame, c.input, 0);
    {
        // The step's second frame, so that it reads two in turn.
        TestFrame other(c.input, size.width, size.height);
        fill(other, c.input, 1);
        psv item = other.item();
        step->put(item);
    }
    int64_t handed = 2;

    std::unique_ptr<cChain> middle = pixworks().create(c.step);
    Discard end;
    middle->setNext(&end);
    psv middleHeader = make_header(size.width, size.height, c.format);
    middle->put(middleHeader);
    TestFrame middleFrame(c.input, size.width, size.height);
    fill(middleFrame, c.input, 0);
    step_micros(*middle, middleFrame, 2);

    cv::Mat inputs[2], out;
    const int inputType = c.input == fmt::f_1x32 ? CV_32F : CV_16U;
    for (int i = 0; i < 2; ++i) {
        inputs[i].create(size.height, size.width, inputType);
        std::memcpy(inputs[i].data, frame.pixels().data, inputs[i].total() * inputs[i].elemSize());
    }

    // Untimed rounds on every side first, so that no page is touched for
    // the first time in the timed ones: the ring makes every texture it can
    // hold (its reader held back while it fills), and each side's arrays are
    // written once. The reader takes every item so far first: held back on
    // one of those, it would leave the ring no room for the last frame and
    // the step would wait for good.
    sink.waitFor(handed);
    sink.hold(true);
    step_micros(*step, frame, kRingSlots);
    sink.hold(false);
    handed += kRingSlots + kFrames;
    step_micros(*step, frame, kFrames);
    sink.waitFor(handed);
    step_micros(*middle, middleFrame, kFrames);
    for (int i = 0; i < 2; ++i) inputs[i].convertTo(out, c.cvType, 1.0, c.offset);

    double last = 0, handOverMicros = 0, inMiddle = 0, reference = 0, faults = 0;
    for (auto _ : state) {
        handOver.micros = 0;
        const long faultsBefore = thread_faults();
        last = step_micros(*step, frame, kFrames);
        faults = static_cast<double>(thread_faults() - faultsBefore) / kFrames;
        handOverMicros = handOver.micros / kFrames;
        handed += kFrames;
        sink.waitFor(handed);
        inMiddle = step_micros(*middle, middleFrame, kFrames);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            inputs[i & 1].convertTo(out, c.cvType, 1.0, c.offset);
            benchmark::DoNotOptimize(out.data);
            benchmark::ClobberMemory();
        }
        reference = micros_since(start, kFrames);
        state.SetIterationTime(last * 1e-6 * kFrames);
    }
    state.counters["last_us"] = last;
    state.counters["hand_over_us"] = handOverMicros;
    state.counters["faults_per_frame"] = faults;
    state.counters["middle_us"] = inMiddle;
    state.counters["convertTo_us"] = reference;
    state.counters["last_over_convertTo"] = last / reference;
    reader.exit();
}

class Summary : public CounterTableReporter {
protected:
    void printTable(Rows& rows) override {
        std::printf("\n%-26s %12s %12s %12s %14s %8s %16s\n", "case (medians, us/frame)", "last",
                    "of it hand-over", "middle", "convertTo", "ratio", "faults per frame");
        for (auto& [name, row] : rows) {
            std::printf("%-26s %12.1f %12.1f %12.1f %14.1f %8.2f %16.2f\n", name.c_str(),
                        row["last_us"], row["hand_over_us"], row["middle_us"], row["convertTo_us"],
                        row["last_over_convertTo"], row["faults_per_frame"]);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    for (const Conversion& c : kConversions) {
        for (const FrameSize& size : kSizes) {
            benchmark::RegisterBenchmark((std::string(c.step) + "_" + size_name(size)).c_str(),
                                         BM_LastInStage, c, size)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(1)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
