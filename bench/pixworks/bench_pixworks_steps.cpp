// Frame rates of the sample steps cf2u, cu2f and cdown1 (factors 2 and 4),
// each driven through the loaded pixworks library as a chain drives it (one
// data item per call: frame check, exchange, conversion, item copy), next to
// OpenCV doing the same work on one thread (convertTo, resize INTER_AREA).
// Both read the same frames: a step exchanges each item's array for the one
// it read last, so it reads two frames in turn, and the reference converts
// two frames in turn too (one frame read again and again would stay in the
// cache, which no stream of camera frames does).
// After the usual table, a summary prints both in megapixels per second
// (input pixels) and the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "event_type.h"
#include "loaded_pixworks.h"
#include "frame_size.h"
#include "pair_summary.h"

namespace {

const FrameSize kSizes[] = {{640, 480}, {1920, 1080}};

struct StepCase {
    const char* step;
    int factor;  // cdown1 only
    eMode input;
    const char* format;
};
const StepCase kSteps[] = {{"cf2u", 0, fmt::f_1x32, "CPU::f_1x32"},
                           {"cu2f", 0, fmt::u_1x16, "CPU::u_1x16"},
                           {"cdown1", 2, fmt::u_1x16, "CPU::u_1x16"},
                           {"cdown1", 4, fmt::u_1x16, "CPU::u_1x16"}};

constexpr const char* kOurs = "/pixworks";
constexpr const char* kReference = "/opencv";

void set_megapixel_rate(benchmark::State& state, const FrameSize& size) {
    state.counters["MP/s"] = benchmark::Counter(size.width * 1e-6 * size.height, benchmark::Counter::kIsIterationInvariantRate);
}

void run_step(benchmark::State& state, const StepCase& c, const FrameSize& size) {
    std::unique_ptr<cChain> step = pixworks().create(c.step);
    Discard end;
    step->setNext(&end);
    psv header = make_header(size.width, size.height, c.format);
    if (c.factor > 0) {
        psv down;
        down.init(Struct);
        down.declare("factor", c.factor, true);
        header.declare("down1", down.rNs(), true);
    }
    step->put(header);
    TestFrame frame(c.input, size.width, size.height);
    if (c.input == fmt::f_1x32) {
        frame.fill<float>([](int x, int y) { return static_cast<float>((x * 37 + y * 101) % 70000) - 35000.0f; });
    } else {
        frame.fill<uint16_t>([](int x, int y) { return static_cast<uint16_t>(x * 37 + y * 101); });
    }
    for (auto _ : state) {
        psv item = frame.item();
        step->put(item);
    }
    set_megapixel_rate(state, size);
}

// The same work done by OpenCV on one thread: convertTo with the offset for
// the sample conversions, resize INTER_AREA for the block means.
void run_reference(benchmark::State& state, const StepCase& c, const FrameSize& size) {
    cv::Mat floats[2], shorts[2];
    for (int i = 0; i < 2; ++i) {
        floats[i].create(size.height, size.width, CV_32F);
        shorts[i].create(size.height, size.width, CV_16U);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                floats[i].at<float>(y, x) = static_cast<float>((x * 37 + y * 101) % 70000) - 35000.0f;
                shorts[i].at<uint16_t>(y, x) = static_cast<uint16_t>(x * 37 + y * 101);
            }
        }
    }
    cv::Mat out;
    const bool toShort = std::strcmp(c.step, "cf2u") == 0;
    const bool toFloat = std::strcmp(c.step, "cu2f") == 0;
    const cv::Size reduced(c.factor > 0 ? size.width / c.factor : 0, c.factor > 0 ? size.height / c.factor : 0);
    int turn = 0;
    for (auto _ : state) {
        if (toShort) {
            floats[turn].convertTo(out, CV_16U, 1.0, 32768.0);
        } else if (toFloat) {
            shorts[turn].convertTo(out, CV_32F, 1.0, -32768.0);
        } else {
            cv::resize(shorts[turn], out, reduced, 0, 0, cv::INTER_AREA);
        }
        turn ^= 1;
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    set_megapixel_rate(state, size);
}

void register_pairs() {
    for (const StepCase& c : kSteps) {
        for (const FrameSize& size : kSizes) {
            std::string name = std::string(c.step) + (c.factor > 0 ? "_f" + std::to_string(c.factor) : "") + "_" +
                               size_name(size);
            benchmark::RegisterBenchmark((name + kReference).c_str(), run_reference, c, size)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((name + kOurs).c_str(), run_step, c, size)->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_pairs();
    return run_with_pair_summary({kOurs, kReference, "megapixels per second", "pixworks", "OpenCV",
                                  24, 1, 2, nullptr},
                                 PairSummaryReporter::counter("MP/s"));
}
