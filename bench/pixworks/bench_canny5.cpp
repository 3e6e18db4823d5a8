// ccanny5 on synthetic pairs of a textured plane moved 8 px sideways
// (640 x 480 and 1280 x 720), single thread:
// - the step through the loaded library (debug off), ms per frame: each
//   iteration puts the next frame of the pair, which is compared with the
//   one before; its console lines go to /dev/null while it is timed;
// - OpenCV on the same frames at the same pyramid level (8-bit grey, area
//   resize): FAST + ORB with the step's feature count, BFMatcher (Hamming,
//   cross-check) against the other frame's descriptors, estimateAffine2D
//   (RANSAC). Counter err_px: the distance of the found translation, in frame
//   pixels, from the true one.
// - the frame record alone (buildEdgeRecord6);
// - halveImage beside cv::blur 3 x 3 + cv::resize INTER_AREA by 2 (CV_32F);
// - halveSamples of the YUYV16 frame (the step's level 1 from video) beside
//   the luma taken out, converted to CV_32F, blurred and resized the same.
// After the table, the summary prints ms per frame of both.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Canny6EdgeRecord.h"
#include "edge_bench_support.h"
#include "halve_image.h"
#include "pair_summary.h"

namespace {

struct FrameSize {
    int width;
    int height;
    int level;  // the step's comparison level at this width
};
const FrameSize kSizes[] = {{640, 480, 1}, {1280, 720, 2}};
constexpr int kRepetitions = 5;
constexpr const char* kOurs = "/ccanny5";
constexpr const char* kReference = "/opencv";

std::string size_name(const FrameSize& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

const edge_scenes::EdgeSequence& pair_of(const FrameSize& size) {
    return edge_bench::moved_pair(size.width, size.height);
}

void run_step(benchmark::State& state, const FrameSize& size) {
    edge_bench::run_loaded_step(state, "ccanny5", pair_of(size), size.width, size.height);
}

// The step's feature count at the compared level of frame 0.
int feature_count(const FrameSize& size) {
    const std::vector<uint16_t> samples = edge_bench::samples_of(pair_of(size).frames[0]);
    Canny6EdgeRecord record;
    buildEdgeRecord6(record, size.width, size.height, samples.data(), false, size.level);
    return static_cast<int>(record.featureImages[size.level]->features.size());
}

// The record alone: pyramid, features and estimator of one frame.
void run_record(benchmark::State& state, const FrameSize& size) {
    const std::vector<uint16_t> samples = edge_bench::samples_of(pair_of(size).frames[0]);
    for (auto _ : state) {
        Canny6EdgeRecord record;
        buildEdgeRecord6(record, size.width, size.height, samples.data(), false, size.level);
        benchmark::DoNotOptimize(record.featureImages[size.level]->features.data());
    }
}

void run_opencv(benchmark::State& state, const FrameSize& size) {
    edge_bench::run_orb_pipeline(state, pair_of(size), size.level, feature_count(size));
}

Matrix<float> level0_of(const FrameSize& size) {
    const scene::Frame& f = pair_of(size).frames[0];
    Matrix<float> m(f.height, f.width);
    for (size_t i = 0; i < f.value.size(); ++i) m.data[i] = 255.0f * f.value[i];
    return m;
}

void run_halve(benchmark::State& state, const FrameSize& size) {
    const Matrix<float> source = level0_of(size);
    Matrix<float> work, half;
    for (auto _ : state) {
        work = source;
        halveImage(work, half);
        benchmark::DoNotOptimize(half.data);
    }
}

void run_blur_resize(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    const Matrix<float> source = level0_of(size);
    const cv::Mat image(source.rows, source.cols, CV_32F, const_cast<float*>(source.data));
    cv::Mat work, half;
    for (auto _ : state) {
        image.copyTo(work);
        cv::blur(work, work, cv::Size(3, 3));
        cv::resize(work, half, cv::Size(work.cols / 2, work.rows / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(half.data);
    }
}

// The frame as YUYV16 words: its grey as luma, chroma 128.
std::vector<uint16_t> yuyv_of(const FrameSize& size) {
    const scene::Frame& f = pair_of(size).frames[0];
    std::vector<uint16_t> words(f.value.size());
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(0x8000 + static_cast<int>(255.0 * f.value[i] + 0.5));
    return words;
}

void run_halve_samples(benchmark::State& state, const FrameSize& size) {
    const std::vector<uint16_t> words = yuyv_of(size);
    Matrix<float> half;
    for (auto _ : state) {
        halveSamples(words.data(), size.width, size.height, true, half);
        benchmark::DoNotOptimize(half.data);
    }
}

void run_luma_blur_resize(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    std::vector<uint16_t> words = yuyv_of(size);
    const cv::Mat frame(size.height, size.width, CV_8UC2, words.data());
    cv::Mat luma, work, half;
    for (auto _ : state) {
        cv::extractChannel(frame, luma, 0);
        luma.convertTo(work, CV_32F);
        cv::blur(work, work, cv::Size(3, 3));
        cv::resize(work, half, cv::Size(work.cols / 2, work.rows / 2), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(half.data);
    }
}

void register_benchmarks() {
    for (const FrameSize& size : kSizes) {
        const std::string name = size_name(size);
        benchmark::RegisterBenchmark(("frame_" + name + kOurs).c_str(), run_step, size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("frame_" + name + kReference).c_str(), run_opencv, size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("record_" + name).c_str(), run_record, size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("halve_" + name + kOurs).c_str(), run_halve, size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("halve_" + name + kReference).c_str(), run_blur_resize, size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("halve_samples_" + name + kOurs).c_str(), run_halve_samples,
                                     size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("halve_samples_" + name + kReference).c_str(),
                                     run_luma_blur_resize, size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_benchmarks();
    return run_with_pair_summary(
        {kOurs, kReference, "ms per frame", "ours", "OpenCV", 24, 3, 2,
         "OpenCV: FAST + ORB + BFMatcher (Hamming, cross-check) + estimateAffine2D; "
         "blur 3 x 3 + resize INTER_AREA (luma taken out and converted first for the samples); "
         "one thread\n"},
        PairSummaryReporter::cpuTime());
}
