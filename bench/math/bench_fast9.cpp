// fastDetect and fastScoreMap against cv::FAST (TYPE_9_16) on the same
// textured picture at threshold 20, one thread. The list is timed beside
// cv::FAST without non-maximum suppression (the corner counts must match),
// the score map beside cv::FAST with it, since both then score every corner.
// The cleared map as ccanny7 makes it (level 1 of a 1280 x 720 frame,
// threshold 3) beside cv::FAST with suppression at the same threshold.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "fast9.h"
#include "default_flags.h"
#include "pair_summary.h"

namespace {

constexpr int kThreshold = 20;
constexpr int kFeatureThreshold = 3;
constexpr const char* kOurs = "/ours";
constexpr const char* kReference = "/opencv";

// Smooth waves, random blocks and noise: corners along block edges and
// scattered in the noise, like a camera frame of a textured scene.
cv::Mat texturedPicture(int width, int height) {
    std::mt19937 rng(width * 7 + height);
    std::uniform_int_distribution<int> block(-45, 45), noise(-6, 6);
    const int cells = (width / 16 + 1) * (height / 16 + 1);
    std::vector<int> offsets(cells);
    for (int& o : offsets) o = block(rng);
    cv::Mat picture(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double wave = 50 * std::sin(x / 9.0) * std::cos(y / 13.0);
            const int v = 128 + int(wave) + offsets[(y / 16) * (width / 16 + 1) + x / 16] + noise(rng);
            picture.at<uint8_t>(y, x) = uint8_t(std::min(255, std::max(0, v)));
        }
    return picture;
}

std::vector<int16_t> samples(const cv::Mat& picture) {
    return std::vector<int16_t>(picture.begin<uint8_t>(), picture.end<uint8_t>());
}

void BM_fastDetect(benchmark::State& state, int width, int height) {
    const std::vector<int16_t> image = samples(texturedPicture(width, height));
    int32_t count = 0;
    for (auto _ : state) {
        FastCorner* corners = fastDetect(image.data(), width, height, width, kThreshold, &count);
        benchmark::DoNotOptimize(corners);
        std::free(corners);
    }
    state.counters["corners"] = count;
}

void BM_fastScoreMap(benchmark::State& state, int width, int height) {
    const std::vector<int16_t> image = samples(texturedPicture(width, height));
    std::vector<float> map(image.size(), 0.0f);
    for (auto _ : state) {
        fastScoreMap(image.data(), map.data(), width, height, width, kThreshold);
        benchmark::ClobberMemory();
    }
}

void BM_fastScoreMapCleared(benchmark::State& state, int width, int height) {
    const std::vector<int16_t> image = samples(texturedPicture(width, height));
    std::vector<float> map(image.size(), 0.0f);
    for (auto _ : state) {
        fastScoreMapCleared(image.data(), map.data(), width, height, width, kFeatureThreshold);
        benchmark::ClobberMemory();
    }
}

void BM_cvFast(benchmark::State& state, int width, int height, bool nonmax, int threshold) {
    cv::setNumThreads(1);
    const cv::Mat picture = texturedPicture(width, height);
    std::vector<cv::KeyPoint> keypoints;
    for (auto _ : state) {
        cv::FAST(picture, keypoints, threshold, nonmax, cv::FastFeatureDetector::TYPE_9_16);
        benchmark::DoNotOptimize(keypoints.data());
    }
    state.counters["corners"] = double(keypoints.size());
}

void timed(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); }

void registerPairs() {
    const int sizes[][2] = {{640, 480}, {1920, 1080}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const std::string frame = std::to_string(w) + "x" + std::to_string(h);
        timed(benchmark::RegisterBenchmark(("list " + frame + kOurs).c_str(), BM_fastDetect, w, h));
        timed(benchmark::RegisterBenchmark(("list " + frame + kReference).c_str(), BM_cvFast, w, h, false, kThreshold));
        timed(benchmark::RegisterBenchmark(("score map " + frame + kOurs).c_str(), BM_fastScoreMap, w, h));
        timed(benchmark::RegisterBenchmark(("score map " + frame + kReference).c_str(), BM_cvFast, w, h, true, kThreshold));
    }
    const std::string level = "cleared map 640x360 t3";
    timed(benchmark::RegisterBenchmark((level + kOurs).c_str(), BM_fastScoreMapCleared, 640, 360));
    timed(benchmark::RegisterBenchmark((level + kReference).c_str(), BM_cvFast, 640, 360, true,
                                       kFeatureThreshold));
}

}  // namespace

int main(int argc, char** argv) {
    // Medians of five repetitions unless the command line asks otherwise.
    if (!initialize_with_defaults(
            argc, argv, {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"}))
        return 1;
    registerPairs();
    return run_with_pair_summary({kOurs, kReference, "pair (CPU ms per frame)", "ours", "cv::FAST",
                                  28, 3, 2, "score map beside cv::FAST with non-maximum suppression\n"},
                                 PairSummaryReporter::cpuTime());
}
