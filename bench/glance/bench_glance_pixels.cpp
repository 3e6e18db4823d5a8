// The viewer's per-pixel work on one thread, at 640 x 480 and 1920 x 1080:
// yuyvToRgba beside OpenCV's cvtColor COLOR_YUV2RGBA_YUYV, and the grey
// mapping of a 16-bit frame (the table of its window and level) beside
// cv::Mat::convertTo to 16U with the same scale and offset. Both sides read
// two frames in turn, as a stream does. After the usual table, a summary
// prints the CPU time per frame in microseconds and the ratio.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "frame_size.h"
#include "grey_mapping.h"
#include "pair_summary.h"
#include "yuyv_rgba.h"

namespace {

const FrameSize kSizes[] = {{640, 480}, {1920, 1080}};
constexpr int kWindow = 256, kLevel = 128;

// Two frames of bytes that vary from pixel to pixel and frame to frame.
std::vector<cv::Mat> frames(const FrameSize& size, int type) {
    std::vector<cv::Mat> made(2);
    for (int f = 0; f < 2; ++f) {
        made[f].create(size.height, size.width, type);
        uint8_t* bytes = made[f].data;
        const size_t count = made[f].total() * made[f].elemSize();
        for (size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + i / 640 * 13 + f * 91);
    }
    return made;
}

void yuyv_ours(benchmark::State& state, FrameSize size) {
    const std::vector<cv::Mat> in = frames(size, CV_8UC2);
    cv::Mat out(size.height, size.width, CV_8UC4);
    int f = 0;
    for (auto _ : state) {
        yuyvToRgba(in[f].data, out.data, size.width, size.height);
        benchmark::DoNotOptimize(out.data);
        f ^= 1;
    }
}

void yuyv_opencv(benchmark::State& state, FrameSize size) {
    const std::vector<cv::Mat> in = frames(size, CV_8UC2);
    cv::Mat out(size.height, size.width, CV_8UC4);
    int f = 0;
    for (auto _ : state) {
        cv::cvtColor(in[f], out, cv::COLOR_YUV2RGBA_YUYV);
        benchmark::DoNotOptimize(out.data);
        f ^= 1;
    }
}

void grey_ours(benchmark::State& state, FrameSize size) {
    const std::vector<cv::Mat> in = frames(size, CV_16UC1);
    cv::Mat out(size.height, size.width, CV_16UC1);
    GreyMapping mapping;
    mapping.setup(kWindow, kLevel);
    int f = 0;
    for (auto _ : state) {
        mapping.apply(in[f].ptr<uint16_t>(), out.ptr<uint16_t>(), in[f].total());
        benchmark::DoNotOptimize(out.data);
        f ^= 1;
    }
}

// d = (s - 32768 - level) / window * 65535 + 32767.5, saturated.
void grey_opencv(benchmark::State& state, FrameSize size) {
    const std::vector<cv::Mat> in = frames(size, CV_16UC1);
    cv::Mat out(size.height, size.width, CV_16UC1);
    const double alpha = 65535.0 / kWindow;
    const double beta = (0.5 - (32768.0 + kLevel) / kWindow) * 65535.0;
    int f = 0;
    for (auto _ : state) {
        in[f].convertTo(out, CV_16U, alpha, beta);
        benchmark::DoNotOptimize(out.data);
        f ^= 1;
    }
}

void register_pairs() {
    for (const FrameSize& size : kSizes) {
        const std::string at = "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
        auto add = [&](const std::string& name, void (*run)(benchmark::State&, FrameSize)) {
            benchmark::RegisterBenchmark(name.c_str(), run, size)->Unit(benchmark::kMicrosecond);
        };
        add("yuyv_to_rgba" + at + "/opencv", yuyv_opencv);
        add("yuyv_to_rgba" + at + "/glance", yuyv_ours);
        add("grey_mapping" + at + "/opencv", grey_opencv);
        add("grey_mapping" + at + "/glance", grey_ours);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    cv::setNumThreads(1);
    register_pairs();
    return run_with_pair_summary(
        {"/glance", "/opencv", "frame, us (CPU)", "glance", "opencv", 28, 1, 2,
         "targets: yuyv_to_rgba at most 1.0x, grey_mapping at most 1.2x"},
        PairSummaryReporter::cpuTime());
}
