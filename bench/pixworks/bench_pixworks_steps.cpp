// Frame rates of the sample steps cf2u, cu2f and cdown1 (factors 2 and 4),
// each driven through the loaded pixworks library as a chain drives it (one
// data item per call: frame check, exchange, conversion, item copy), next to
// a plain loop written here for the same mapping. After the usual table, a
// summary prints both in megapixels per second (input pixels) and the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "event_type.h"
#include "loaded_pixworks.h"
#include "pair_summary.h"

namespace {

struct FrameSize {
    int width;
    int height;
};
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
constexpr const char* kReference = "/plain_loop";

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

void plain_f2u(const float* in, uint16_t* out, int count) {
    for (int i = 0; i < count; ++i) {
        float v = in[i];
        if (!(v < 32767.0f)) v = 32767.0f;
        out[i] = v >= -32767.0f ? static_cast<uint16_t>(static_cast<int>(v + 32768.0f)) : 1;
    }
}

void plain_u2f(const uint16_t* in, float* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) - 32768.0f;
}

void plain_down(const uint16_t* in, uint16_t* out, int width, int height, int f) {
    int W = width / f, H = height / f;
    for (int Y = 0; Y < H; ++Y) {
        for (int X = 0; X < W; ++X) {
            int sum = 0;
            for (int r = 0; r < f; ++r) {
                for (int k = 0; k < f; ++k) sum += in[(Y * f + r) * width + X * f + k] - 32768;
            }
            out[Y * W + X] = static_cast<uint16_t>(sum / (f * f) + 32768);
        }
    }
}

void run_reference(benchmark::State& state, const StepCase& c, const FrameSize& size) {
    int count = size.width * size.height;
    std::vector<float> floats(count);
    std::vector<uint16_t> shorts(count);
    for (int i = 0; i < count; ++i) {
        floats[i] = static_cast<float>((i * 37) % 70000) - 35000.0f;
        shorts[i] = static_cast<uint16_t>(i * 37);
    }
    std::vector<float> floatOut(count);
    std::vector<uint16_t> shortOut(count);
    for (auto _ : state) {
        if (std::strcmp(c.step, "cf2u") == 0) {
            plain_f2u(floats.data(), shortOut.data(), count);
        } else if (std::strcmp(c.step, "cu2f") == 0) {
            plain_u2f(shorts.data(), floatOut.data(), count);
        } else {
            plain_down(shorts.data(), shortOut.data(), size.width, size.height, c.factor);
        }
        benchmark::DoNotOptimize(shortOut.data());
        benchmark::DoNotOptimize(floatOut.data());
        benchmark::ClobberMemory();
    }
    set_megapixel_rate(state, size);
}

void register_pairs() {
    for (const StepCase& c : kSteps) {
        for (const FrameSize& size : kSizes) {
            std::string name = std::string(c.step) + (c.factor > 0 ? "_f" + std::to_string(c.factor) : "") + "_" +
                               std::to_string(size.width) + "x" + std::to_string(size.height);
            benchmark::RegisterBenchmark((name + kReference).c_str(), run_reference, c, size)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((name + kOurs).c_str(), run_step, c, size)->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_pairs();
    PairSummaryReporter reporter({kOurs, kReference, "megapixels per second", "pixworks", "plain loop",
                                  24, 1, 2, nullptr},
                                 PairSummaryReporter::counter("MP/s"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
