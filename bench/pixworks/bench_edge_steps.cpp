// ccanny7 and ccanny5old on synthetic pairs of a textured plane moved 8 px
// sideways (640 x 480 and 1280 x 720), single thread, ms per frame:
// - ccanny7 through the loaded library (debug off) beside the OpenCV feature
//   pipeline at level 1 (FAST + ORB with the step's level-1 feature count,
//   BFMatcher, estimateAffine2D);
// - ccanny5old likewise beside cv::phaseCorrelate for the shift and
//   cv::warpPolar + phaseCorrelate for the rotation, on the same level-2
//   images (CV_32F, halveImage pyramid);
// - the debug offset map (horizontalShiftMap of the level-1 image against
//   itself moved) beside the same amount of work in OpenCV: 4,725 (225 x 21)
//   cv::blur 3 x 3 CV_32F passes over the level-1 image.
// - ccanny7's level 1 made from the frame's samples (halveSamples, 16-bit
//   samples as s - 32768) beside the same in OpenCV: convertTo CV_32F with
//   the offset, blur 3 x 3 and resize INTER_AREA.
// Counter err_px: the found translation's distance from the truth, frame
// pixels. After the table, the summary prints ms per frame of both.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Canny7EdgeRecord.h"
#include "edge_bench_support.h"
#include "halve_image.h"
#include "horizontal_shift_map.h"
#include "frame_size.h"
#include "pair_summary.h"

namespace {

const FrameSize kSizes[] = {{640, 480}, {1280, 720}};
constexpr int kRounds = 5;
constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/opencv";

const edge_scenes::EdgeSequence& pair_of(const FrameSize& size) {
    return edge_bench::moved_pair(size.width, size.height);
}

// Level `level` of frame k as the steps build it (halveImage pyramid).
Matrix<float> level_image(const FrameSize& size, int k, int level) {
    const scene::Frame& f = pair_of(size).frames[k];
    Matrix<float> m(f.height, f.width);
    for (size_t i = 0; i < f.value.size(); ++i) m.data[i] = std::round(255.0f * f.value[i]);
    for (int l = 0; l < level; ++l) {
        Matrix<float> half;
        halveImage(m, half);
        m = half;
    }
    return m;
}

cv::Mat as_mat(const Matrix<float>& m) {
    return cv::Mat(m.rows, m.cols, CV_32F, const_cast<float*>(m.data)).clone();
}

void run_ccanny7(benchmark::State& state, const FrameSize& size) {
    edge_bench::run_loaded_step(state, "ccanny7", pair_of(size), size.width, size.height);
}

void run_ccanny7_reference(benchmark::State& state, const FrameSize& size) {
    const std::vector<uint16_t> samples = edge_bench::samples_of(pair_of(size).frames[0]);
    Canny7EdgeRecord record;
    buildEdgeRecord7(record, size.width, size.height, samples.data(), false);
    edge_bench::run_orb_pipeline(state, pair_of(size), 1,
                                 static_cast<int>(record.featureImages[1]->features.size()));
}

void run_ccanny5old(benchmark::State& state, const FrameSize& size) {
    edge_bench::run_loaded_step(state, "ccanny5old", pair_of(size), size.width, size.height);
}

void run_phase_correlate(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    const cv::Mat previous = as_mat(level_image(size, 0, 2));
    const cv::Mat current = as_mat(level_image(size, 1, 2));
    cv::Mat window;
    cv::createHanningWindow(window, current.size(), CV_32F);
    const cv::Point2f centre(current.cols * 0.5f, current.rows * 0.5f);
    const double maxRadius = std::min(current.cols, current.rows) * 0.5;
    cv::Point2d shift;
    for (auto _ : state) {
        cv::Mat polarPrevious, polarCurrent;
        cv::warpPolar(previous, polarPrevious, current.size(), centre, maxRadius,
                      cv::INTER_LINEAR | cv::WARP_POLAR_LINEAR);
        cv::warpPolar(current, polarCurrent, current.size(), centre, maxRadius,
                      cv::INTER_LINEAR | cv::WARP_POLAR_LINEAR);
        const cv::Point2d rotation = cv::phaseCorrelate(polarPrevious, polarCurrent);
        benchmark::DoNotOptimize(rotation.y);
        shift = cv::phaseCorrelate(current, previous, window);
        benchmark::DoNotOptimize(shift.x);
    }
    state.counters["err_px"] =
        edge_bench::translation_error(shift.x * 4.0, shift.y * 4.0, pair_of(size).toPrevious[1]);
}

void run_halve_samples(benchmark::State& state, const FrameSize& size) {
    const std::vector<uint16_t> samples = edge_bench::samples_of(pair_of(size).frames[0]);
    Matrix<float> half;
    for (auto _ : state) {
        halveSamples(samples.data(), size.width, size.height, false, half);
        benchmark::DoNotOptimize(half.data);
    }
}

void run_convert_blur_resize(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    std::vector<uint16_t> samples = edge_bench::samples_of(pair_of(size).frames[0]);
    const cv::Mat frame(size.height, size.width, CV_16UC1, samples.data());
    cv::Mat work, half;
    for (auto _ : state) {
        frame.convertTo(work, CV_32F, 1.0, -32768.0);
        cv::blur(work, work, cv::Size(3, 3));
        cv::resize(work, half, cv::Size(work.cols / 2, work.rows / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(half.data);
    }
}

void run_offset_map(benchmark::State& state, const FrameSize& size) {
    const Matrix<float> a = level_image(size, 1, 1);
    const Matrix<float> b = level_image(size, 0, 1);
    Matrix<float> out = b;
    for (auto _ : state) {
        horizontalShiftMap(a, b, out);
        benchmark::DoNotOptimize(out.data);
    }
}

void run_blur_passes(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    cv::Mat image = as_mat(level_image(size, 1, 1));
    for (auto _ : state) {
        for (int pass = 0; pass < 225 * 21; ++pass) cv::blur(image, image, cv::Size(3, 3));
        benchmark::DoNotOptimize(image.data);
    }
}

template <class Run>
void add(const std::string& name, Run run, const FrameSize& size) {
    benchmark::RegisterBenchmark(name.c_str(), run, size)->Unit(benchmark::kMillisecond);
}

// Ours and the reference in interleaved rounds, so that a change of the
// machine's load falls on both; the summary takes the median of the rounds.
void register_benchmarks() {
    for (int round = 0; round < kRounds; ++round) {
        for (const FrameSize& size : kSizes) {
            const std::string name = size_name(size);
            add("ccanny7_" + name + kOurs, run_ccanny7, size);
            add("ccanny7_" + name + kReference, run_ccanny7_reference, size);
            add("ccanny5old_" + name + kOurs, run_ccanny5old, size);
            add("ccanny5old_" + name + kReference, run_phase_correlate, size);
            add("halve_samples_" + name + kOurs, run_halve_samples, size);
            add("halve_samples_" + name + kReference, run_convert_blur_resize, size);
        }
        add("offsetmap_640x480" + std::string(kOurs), run_offset_map, kSizes[0]);
        add("offsetmap_640x480" + std::string(kReference), run_blur_passes, kSizes[0]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_benchmarks();
    return run_with_pair_summary(
        {kOurs, kReference, "ms per frame", "ours", "OpenCV", 24, 3, 2,
         "OpenCV: ccanny7 beside FAST + ORB + BFMatcher + estimateAffine2D at level 1; "
         "ccanny5old beside warpPolar + phaseCorrelate and phaseCorrelate at level 2; "
         "the offset map beside 4,725 blur 3 x 3 passes; the halving beside convertTo, blur 3 x 3 "
         "and resize INTER_AREA; one thread\n"},
        PairSummaryReporter::cpuTime());
}
