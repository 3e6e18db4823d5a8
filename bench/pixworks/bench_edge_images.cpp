// The edge-image steps on one frame of the textured plane (640 x 480 and
// 1920 x 1080, samples 0x8000 + grey), single thread, ms per frame:
// - ccanny through the loaded library (trh 200, trl 100, aperture 3) beside
//   the low byte to 8 bits + cv::Canny (L1, aperture 3, same thresholds) +
//   back to 16 bits;
// - ccanny2a and ccanny2c likewise beside cv::Canny + cv::findContours
//   (CHAIN_APPROX_NONE) + cv::approxPolyDP (1 px) on each contour; counter
//   runs: the step's runs, and the reference's polygon sides of at least 13
//   px (about the shortest run the steps draw);
// - the chain tracer alone (both parameter sets) on marks of 5 % density
//   (the fresh copy of the marks before each call not timed).
// After the table, the summary prints ms per frame of both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "edge_bench_support.h"
#include "edge_chains.h"
#include "frame_size.h"
#include "pair_summary.h"

namespace {

const FrameSize kSizes[] = {{640, 480}, {1920, 1080}};
constexpr int kRepetitions = 5;
constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/opencv";
constexpr double kHigh = 200.0, kLow = 100.0;

const std::vector<uint16_t>& frame_of(const FrameSize& size) {
    return edge_bench::scene_samples(size.width, size.height);
}

// The runs a step printed for one frame (" fvertsArray.size()").
int printed_runs(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    int runs = -1;
    if (file != nullptr) {
        if (std::fscanf(file, "%d", &runs) != 1) runs = -1;
        std::fclose(file);
    }
    return runs;
}

// The step through the loaded library; each iteration copies the frame in
// and puts it.
void run_step(benchmark::State& state, const char* name, const FrameSize& size) {
    const std::vector<uint16_t>& samples = frame_of(size);
    std::unique_ptr<cChain> step = pixworks().create(name);
    Discard end;
    step->setNext(&end);
    TestFrame frame(fmt::u_1x16, size.width, size.height);
    psv header = make_header(size.width, size.height, "CPU::u_1x16");
    psv ocv;
    ocv.init(Struct);
    ocv.declare("trh", float(kHigh), true);
    ocv.declare("trl", float(kLow), true);
    header.declare("OCV", ocv.rNs(), true);
    const bool tracing = std::string(name) != "ccanny";
    const std::string runsFile = std::string("/tmp/bench_edge_images_") + std::to_string(getpid());
    {
        edge_bench::QuietStdout quiet;
        step->put(header);
        if (tracing) {
            // One frame first, its run count printed into a file.
            std::fflush(stdout);
            std::FILE* counted = std::freopen(runsFile.c_str(), "w", stdout);
            std::memcpy(frame.pixels().data, samples.data(), samples.size() * 2);
            psv item = frame.item();
            step->put(item);
            std::fflush(stdout);
            if (counted != nullptr) std::freopen("/dev/null", "w", stdout);
        }
        for (auto _ : state) {
            std::memcpy(frame.pixels().data, samples.data(), samples.size() * 2);
            psv item = frame.item();
            step->put(item);
        }
    }
    if (tracing) {
        state.counters["runs"] = printed_runs(runsFile.c_str());
        std::remove(runsFile.c_str());
    }
}

cv::Mat low_bytes(const std::vector<uint16_t>& samples, const FrameSize& size) {
    cv::Mat grey(size.height, size.width, CV_8UC1);
    for (size_t i = 0; i < samples.size(); ++i)
        grey.data[i] = static_cast<uint8_t>(samples[i] & 0xFF);
    return grey;
}

void run_canny_reference(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    const std::vector<uint16_t>& samples = frame_of(size);
    std::vector<uint16_t> out(samples.size());
    cv::Mat edges;
    for (auto _ : state) {
        const cv::Mat grey = low_bytes(samples, size);
        cv::Canny(grey, edges, kLow, kHigh, 3, false);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint16_t>(0x8000 + edges.data[i]);
        benchmark::DoNotOptimize(out.data());
    }
}

void run_contour_reference(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    const std::vector<uint16_t>& samples = frame_of(size);
    cv::Mat edges;
    int sides = 0;
    for (auto _ : state) {
        const cv::Mat grey = low_bytes(samples, size);
        cv::Canny(grey, edges, kLow, kHigh, 3, false);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
        sides = 0;
        std::vector<cv::Point> polygon;
        for (const std::vector<cv::Point>& contour : contours) {
            cv::approxPolyDP(contour, polygon, 1.0, false);
            for (size_t i = 1; i < polygon.size(); ++i) {
                const cv::Point d = polygon[i] - polygon[i - 1];
                sides += d.x * d.x + d.y * d.y >= 13 * 13;
            }
        }
        benchmark::DoNotOptimize(sides);
    }
    state.counters["runs"] = sides;
}

// Marks of 5 % density inside the two-pixel border, traced afresh each time.
void run_tracer(benchmark::State& state, const ChainTraceParams& params, const FrameSize& size) {
    std::vector<int32_t> marks(size_t(size.width) * size.height, 0);
    std::mt19937 random(5);
    std::bernoulli_distribution marked(0.05);
    for (int y = 2; y < size.height - 2; ++y)
        for (int x = 2; x < size.width - 2; ++x)
            marks[size_t(y) * size.width + x] = marked(random) ? kMarkedPixel : 0;
    std::vector<int32_t> work = marks;
    size_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), marks.data(), marks.size() * sizeof(int32_t));
        state.ResumeTiming();
        runs = traceEdgeChains(work.data(), size.width, size.height, params).size();
        benchmark::DoNotOptimize(runs);
    }
    state.counters["runs"] = double(runs);
}

template <class Run, class... Args>
void add(const std::string& name, Run run, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), run, args...)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
}

void register_benchmarks() {
    for (const FrameSize& size : kSizes) {
        const std::string name = size_name(size);
        add(
            "ccanny_" + name + kOurs,
            [](benchmark::State& s, FrameSize f) { run_step(s, "ccanny", f); }, size);
        add("ccanny_" + name + kReference, run_canny_reference, size);
        add(
            "ccanny2a_" + name + kOurs,
            [](benchmark::State& s, FrameSize f) { run_step(s, "ccanny2a", f); }, size);
        add("ccanny2a_" + name + kReference, run_contour_reference, size);
        add(
            "ccanny2c_" + name + kOurs,
            [](benchmark::State& s, FrameSize f) { run_step(s, "ccanny2c", f); }, size);
        add("ccanny2c_" + name + kReference, run_contour_reference, size);
        add("tracer2a_marks5pc_" + name, run_tracer, ChainTraceParams::canny2a(), size);
        add("tracer2c_marks5pc_" + name, run_tracer, ChainTraceParams::canny2c(), size);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_benchmarks();
    return run_with_pair_summary(
        {kOurs, kReference, "ms per frame", "ours", "OpenCV", 24, 3, 2,
         "OpenCV: ccanny beside low byte + Canny (L1, aperture 3) + 16 bits; ccanny2a and ccanny2c "
         "beside Canny + findContours (CHAIN_APPROX_NONE) + approxPolyDP; one thread\n"},
        PairSummaryReporter::cpuTime());
}
