// The fill steps on one 640 x 480 frame of the synthetic scene (YUYV),
// through the loaded gpuworks library, beside their OpenCV forms, ms per
// frame of wall time (llvmpipe renders on threads of its own):
// - gfill and gfillms beside cv::pyrMeanShiftFiltering (sp 3, sr 8, maxLevel
//   0) of the texels (Y, V, U);
// - gfillmm mode 1 beside its OpenCV form: a 3 x 3 low pass, then per round
//   the disc minimum and maximum (cv::erode, cv::dilate with the plus),
//   their middle, the classes (cv::compare) and the class means (masked
//   cv::blur);
// - cfillws beside cv::watershed seeded from the sinks of its landscape;
// - cfillk beside cv::kmeans (K 128, 20 iterations, one attempt, labels from
//   the step's initial centres) on (sqrt(0.03) x, sqrt(0.03) y, luma).
// OpenCV on one thread. The GPU steps use LP_NUM_THREADS as found (0, one
// thread, when unset); the line before the table says which.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "GpuContext.h"
#include "Matrix.h"
#include "box_filters.h"
#include "gpuworks/fill_references.h"
#include "gpuworks/fill_test_frames.h"
#include "pair_summary.h"
#include "region_flatten.h"
#include "step_harness.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr const char* kOurs = "/ours/real_time";
constexpr const char* kReference = "/opencv/real_time";

const fill_reference::YuyvFrame& frame() {
    static const fill_reference::YuyvFrame made = fill_frames::scene_frame(kWidth, kHeight);
    return made;
}

const StepLibrary& gpuworks() {
    static StepLibrary library(GPUWORKS_LIBRARY);
    return library;
}

// Drops what the steps print (cfillk prints 20 lines a frame; they print
// through std::cout and std::cerr) while it lives.
class Muted {
public:
    Muted() : out(std::cout.rdbuf(nullptr)), err(std::cerr.rdbuf(nullptr)) {}
    ~Muted() {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
        std::cout.clear();
        std::cerr.clear();
    }

private:
    std::streambuf* out;
    std::streambuf* err;
};

class Discard : public cChain {
public:
    void put(psv&) override {}
};

void set_figure(benchmark::State& state) {
    state.counters["ms"] = benchmark::Counter(
        1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

psv header_for(const char* step) {
    psv header = make_header(kWidth, kHeight, "CPU::u_1x16");
    psv fill;
    fill.init(Struct);
    header.declare("fill", fill.rNs(), true);
    if (std::string(step) == "gfill") {
        header["fill"].declare("bright", 1.0f, true);
        header["fill"].declare("contr", 1.0f, true);
        header["fill"].declare("reps", 1, true);
    } else if (std::string(step) != "gfillmm") {
        header["fill"].declare("reps", 1, true);
    }
    return header;
}

// The step through the library: each iteration copies the frame in and puts
// it (the steps work in place).
void run_step(benchmark::State& state, const char* name) {
    std::unique_ptr<cChain> step = gpuworks().create(name);
    Discard end;
    step->setNext(&end);
    TestFrame pixels(fmt::u_1x16, kWidth, kHeight);
    Muted quiet;
    psv header = header_for(name);
    step->put(header);
    for (auto _ : state) {
        std::memcpy(pixels.pixels().data, frame().bytes.data(), frame().bytes.size());
        psv item = pixels.item();
        step->put(item);
    }
    set_figure(state);
}

cv::Mat texels_bgr() {
    const std::vector<uint8_t> texels = fill_reference::texels_of(frame());
    cv::Mat image(kHeight, kWidth, CV_8UC3);
    for (int p = 0; p < kWidth * kHeight; ++p) std::memcpy(image.data + 3 * p, &texels[4 * p], 3);
    return image;
}

cv::Mat luma_float() {
    cv::Mat luma(kHeight, kWidth, CV_32F);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) luma.at<float>(y, x) = frame().luma(x, y);
    return luma;
}

void run_mean_shift_reference(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat image = texels_bgr();
    cv::Mat out;
    for (auto _ : state) {
        cv::pyrMeanShiftFiltering(image, out, 3, 8, 0);
        benchmark::DoNotOptimize(out.data);
    }
    set_figure(state);
}

void run_class_mean_reference(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat luma = luma_float();
    const cv::Mat plus = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    cv::Mat values, low, high, middle, lowClass, highClass, sum, count, mean;
    for (auto _ : state) {
        cv::blur(luma, values, cv::Size(3, 3));
        for (int round = 0; round < 2; ++round) {
            cv::erode(values, low, plus);
            cv::dilate(values, high, plus);
            cv::addWeighted(low, 0.5, high, 0.5, 0.0, middle);
            cv::compare(values, middle, lowClass, cv::CMP_LE);
            cv::bitwise_not(lowClass, highClass);
            cv::Mat result(values.size(), CV_32F);
            for (const cv::Mat& mask : {lowClass, highClass}) {
                cv::Mat masked = cv::Mat::zeros(values.size(), CV_32F), weight;
                values.copyTo(masked, mask);
                mask.convertTo(weight, CV_32F, 1.0 / 255.0);
                cv::blur(masked, sum, cv::Size(3, 3));
                cv::blur(weight, count, cv::Size(3, 3));
                cv::divide(sum, count, mean);
                mean.copyTo(result, mask);
            }
            values = result;
        }
        benchmark::DoNotOptimize(values.data);
    }
    set_figure(state);
}

// Markers at the sinks of cfillws' landscape (density, ww 1) of the
// low-passed luma, each its own label.
cv::Mat sink_markers() {
    const fill_reference::Image luma = fill_reference::low_passed_luma(frame(), 1);
    const fill_reference::Image landscape = fill_reference::cfillws_landscape(luma, 1, 1);
    Matrix<float> values(kHeight, kWidth);
    std::copy(landscape.v.begin(), landscape.v.end(), values.data);
    Matrix<int> descent;
    descend(values, descent);
    cv::Mat markers = cv::Mat::zeros(kHeight, kWidth, CV_32S);
    int label = 0;
    for (int y = 1; y < kHeight - 1; ++y)
        for (int x = 1; x < kWidth - 1; ++x)
            if (descent.data[y * kWidth + x] == 0) markers.at<int>(y, x) = ++label;
    return markers;
}

void run_watershed_reference(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::Mat grey(kHeight, kWidth, CV_8UC1), image;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) grey.at<uint8_t>(y, x) = frame().luma(x, y);
    cv::cvtColor(grey, image, cv::COLOR_GRAY2BGR);
    const cv::Mat seeds = sink_markers();
    cv::Mat markers;
    for (auto _ : state) {
        seeds.copyTo(markers);
        cv::watershed(image, markers);
        benchmark::DoNotOptimize(markers.data);
    }
    set_figure(state);
}

void run_kmeans_reference(benchmark::State& state) {
    cv::setNumThreads(1);
    const fill_reference::Image luma = fill_reference::low_passed_luma(frame(), 1);
    const float scale = std::sqrt(0.03f);
    cv::Mat points(kWidth * kHeight, 3, CV_32F), initial(kWidth * kHeight, 1, CV_32S);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int p = y * kWidth + x;
            points.at<float>(p, 0) = scale * x;
            points.at<float>(p, 1) = scale * y;
            points.at<float>(p, 2) = luma.at(x, y);
            // The step's initial centres all sit at the middle, lumas 1, 3,
            // ..., 255: the nearest is the nearest by luma.
            initial.at<int>(p) =
                std::min(127, std::max(0, int(std::lround((luma.at(x, y) - 1.0f) / 2.0f))));
        }
    cv::Mat labels, centres;
    for (auto _ : state) {
        initial.copyTo(labels);
        cv::kmeans(points, 128, labels, cv::TermCriteria(cv::TermCriteria::MAX_ITER, 20, 0.0), 1,
                   cv::KMEANS_USE_INITIAL_LABELS, centres);
        benchmark::DoNotOptimize(centres.data);
    }
    set_figure(state);
}

void register_pairs() {
    auto add = [](const std::string& name, auto run) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    };
    add(std::string("gfill") + kOurs, [](benchmark::State& s) { run_step(s, "gfill"); });
    add(std::string("gfill") + kReference, run_mean_shift_reference);
    add(std::string("gfillms") + kOurs, [](benchmark::State& s) { run_step(s, "gfillms"); });
    add(std::string("gfillms") + kReference, run_mean_shift_reference);
    add(std::string("gfillmm") + kOurs, [](benchmark::State& s) { run_step(s, "gfillmm"); });
    add(std::string("gfillmm") + kReference, run_class_mean_reference);
    add(std::string("cfillws") + kOurs, [](benchmark::State& s) { run_step(s, "cfillws"); });
    add(std::string("cfillws") + kReference, run_watershed_reference);
    add(std::string("cfillk") + kOurs, [](benchmark::State& s) { run_step(s, "cfillk"); });
    add(std::string("cfillk") + kReference, run_kmeans_reference);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    setenv("WINX", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    std::cout << "LP_NUM_THREADS=" << std::getenv("LP_NUM_THREADS")
              << " (llvmpipe's own default: " << sysconf(_SC_NPROCESSORS_ONLN) << " threads)\n";
    harness_pool();
    std::unique_ptr<cChain> init;
    {
        Muted quiet;
        init = gpuworks().create("init");
    }
    register_pairs();
    PairSummaryReporter reporter(
        {kOurs, kReference, "640 x 480, ms per frame", "ours", "OpenCV", 24, 2, 2,
         "OpenCV on one thread: pyrMeanShiftFiltering (sp 3, sr 8) for gfill and gfillms; erode, "
         "dilate, compare and masked blur for gfillmm mode 1; watershed from cfillws' sinks; "
         "kmeans (K 128, 20 iterations) for cfillk\n"},
        PairSummaryReporter::counter("ms"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    {
        Muted quiet;
        init.reset();
    }
    return 0;
}
