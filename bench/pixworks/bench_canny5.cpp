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
// - halveImage beside cv::blur 3 x 3 + cv::resize INTER_AREA by 2 (CV_32F).
// After the table, the summary prints ms per frame of both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Canny6EdgeRecord.h"
#include "event_type.h"
#include "halve_image.h"
#include "loaded_pixworks.h"
#include "pair_summary.h"
#include "pixworks/edge_scene_frames.h"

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
// Run names as the pair summary sees them: with the repetitions appended.
const std::string kOursRun = std::string(kOurs) + "/repeats:" + std::to_string(kRepetitions);
const std::string kReferenceRun =
    std::string(kReference) + "/repeats:" + std::to_string(kRepetitions);

std::string size_name(const FrameSize& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

const edge_scenes::EdgeSequence& pair_of(const FrameSize& size) {
    static std::map<int, edge_scenes::EdgeSequence> made;
    auto found = made.find(size.width);
    if (found == made.end())
        found = made.emplace(size.width, edge_scenes::render(size.width, size.height, 2, 8.0, 0.0))
                    .first;
    return found->second;
}

std::vector<uint16_t> samples_of(const scene::Frame& f) {
    std::vector<uint16_t> s(f.value.size());
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint16_t>(0x8000 + std::lround(255.0 * f.value[i]));
    return s;
}

// Distance of the translation of a transform (frame pixels) from the truth.
double translation_error(double tx, double ty, const scene::Homography& truth) {
    return std::hypot(tx - truth.h[0][2], ty - truth.h[1][2]);
}

// The end of the chain: keeps the translation of the last "transform".
class LastTransform : public cChain {
public:
    void put(psv& item) override {
        if (eventType(item) != CT_DATA || !item.isFound("transform")) return;
        const float* t = reinterpret_cast<const float*>(item["transform"].rCa().data);
        tx = t[2];
        ty = t[5];
    }
    double tx = 0.0, ty = 0.0;
};

// Sends standard output to /dev/null while it lives.
class QuietStdout {
public:
    QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }

private:
    int saved;
};

void run_step(benchmark::State& state, const FrameSize& size) {
    const edge_scenes::EdgeSequence& s = pair_of(size);
    const std::vector<uint16_t> samples[2] = {samples_of(s.frames[0]), samples_of(s.frames[1])};
    std::unique_ptr<cChain> step = pixworks().create("ccanny5");
    LastTransform end;
    step->setNext(&end);
    TestFrame frame(fmt::u_1x16, size.width, size.height);
    {
        QuietStdout quiet;
        psv header = make_header(size.width, size.height, "CPU::u_1x16");
        step->put(header);
        int k = 0;
        for (auto _ : state) {
            std::memcpy(frame.pixels().data, samples[k].data(), samples[k].size() * 2);
            psv item = frame.item();
            step->put(item);
            k = 1 - k;
        }
    }
    // The last frame put was frame 1 when the iteration count is even; its
    // transform onto frame 0 is the truth's, else the inverse.
    const double sign = state.iterations() % 2 == 0 ? 1.0 : -1.0;
    state.counters["err_px"] = translation_error(sign * end.tx, sign * end.ty, s.toPrevious[1]);
}

cv::Mat level_of(const scene::Frame& f, int level) {
    cv::Mat grey(f.height, f.width, CV_8UC1);
    for (size_t i = 0; i < f.value.size(); ++i)
        grey.data[i] = static_cast<uint8_t>(std::lround(255.0 * f.value[i]));
    cv::Mat reduced;
    cv::resize(grey, reduced, cv::Size(f.width >> level, f.height >> level), 0, 0, cv::INTER_AREA);
    return reduced;
}

// The step's feature count at the compared level of frame 0.
int feature_count(const FrameSize& size) {
    const std::vector<uint16_t> samples = samples_of(pair_of(size).frames[0]);
    Canny6EdgeRecord record;
    buildEdgeRecord6(record, size.width, size.height, samples.data(), false, size.level);
    return static_cast<int>(record.featureImages[size.level]->features.size());
}

// The record alone: pyramid, features and estimator of one frame.
void run_record(benchmark::State& state, const FrameSize& size) {
    const std::vector<uint16_t> samples = samples_of(pair_of(size).frames[0]);
    for (auto _ : state) {
        Canny6EdgeRecord record;
        buildEdgeRecord6(record, size.width, size.height, samples.data(), false, size.level);
        benchmark::DoNotOptimize(record.featureImages[size.level]->features.data());
    }
}

void run_opencv(benchmark::State& state, const FrameSize& size) {
    cv::setNumThreads(1);
    cv::setRNGSeed(3);
    const edge_scenes::EdgeSequence& s = pair_of(size);
    const cv::Mat previous = level_of(s.frames[0], size.level),
                  current = level_of(s.frames[1], size.level);
    cv::Ptr<cv::ORB> orb = cv::ORB::create(feature_count(size), 1.2f, 1);
    cv::Ptr<cv::FastFeatureDetector> fast = cv::FastFeatureDetector::create(20);
    std::vector<cv::KeyPoint> previousPoints, points;
    cv::Mat previousDescriptors, descriptors;
    fast->detect(previous, previousPoints);
    cv::KeyPointsFilter::retainBest(previousPoints, orb->getMaxFeatures());
    orb->compute(previous, previousPoints, previousDescriptors);
    cv::BFMatcher matcher(cv::NORM_HAMMING, true);
    cv::Mat affine;
    for (auto _ : state) {
        fast->detect(current, points);
        cv::KeyPointsFilter::retainBest(points, orb->getMaxFeatures());
        orb->compute(current, points, descriptors);
        std::vector<cv::DMatch> matches;
        matcher.match(descriptors, previousDescriptors, matches);
        std::vector<cv::Point2f> from, to;
        for (const cv::DMatch& m : matches) {
            from.push_back(points[m.queryIdx].pt);
            to.push_back(previousPoints[m.trainIdx].pt);
        }
        affine = cv::estimateAffine2D(from, to);
        benchmark::DoNotOptimize(affine.data);
    }
    const double scale = double(1 << size.level);
    state.counters["err_px"] =
        affine.empty() ? -1.0
                       : translation_error(affine.at<double>(0, 2) * scale,
                                           affine.at<double>(1, 2) * scale, s.toPrevious[1]);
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
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_benchmarks();
    PairSummaryReporter reporter(
        {kOursRun.c_str(), kReferenceRun.c_str(), "ms per frame", "ours", "OpenCV", 24, 3, 2,
         "OpenCV: FAST + ORB + BFMatcher (Hamming, cross-check) + estimateAffine2D; "
         "blur 3 x 3 + resize INTER_AREA; one thread"},
        PairSummaryReporter::cpuTime());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
