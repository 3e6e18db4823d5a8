// Frames per second of the whole road through `run` on 300 numbered frames of
// 640 x 480, one stage each:
//  - cjread -> cyuv -> cjwrite: PPM files to YUYV video to JPEG files;
//  - cjreadf -> crgb -> cjwrite: JPEG files to YUYV video to RGB to JPEG files;
// beside the same work written directly with OpenCV on one thread in this
// process (imread, the YUYV conversion as a transform and a pack, cvtColor
// back, imwrite at the same quality). The process start of `run` counts
// against it.
// The edge road, cjreadf -> ccanny5, on 120 JPEG frames of a textured plane
// moving 4 px a frame (640 x 480 and 1280 x 720), beside OpenCV doing the
// same matching on one thread: imread as grey, area resize to the step's
// comparison level, FAST + ORB (the step's feature count), BFMatcher
// (Hamming, cross-check) against the previous frame, estimateAffine2D.
// "_colour" decodes in colour and converts to grey instead (unpaired).
// After the usual table, a summary prints both and the ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Canny6EdgeRecord.h"
#include "jpeg_in_memory.h"
#include "orb_affine.h"
#include "pair_summary.h"
#include "pixworks/edge_scene_frames.h"
#include "road_frames.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 300;
constexpr int kQuality = 90;
constexpr const char* kOurs = "/run";
constexpr const char* kReference = "/opencv";

const fs::path& frames_directory() {
    static const fs::path dir = make_road_directory("bench_road", kWidth, kHeight, kFrames);
    return dir;
}

void set_frame_rate(benchmark::State& state, int frames) {
    state.counters["frames/s"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs `run` on the configuration in dir/road.txt once per iteration.
void run_configuration(benchmark::State& state, const fs::path& dir, int frames) {
    const std::string command =
        "cd '" + dir.string() + "' && '" RUN_BINARY "' -c road.txt > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("run failed");
            break;
        }
    }
    set_frame_rate(state, frames);
}

void run_road(benchmark::State& state, const ImageRoad& road) {
    const fs::path& dir = frames_directory();
    std::ofstream(dir / "road.txt") << one_stage_configuration(road.steps, road.first)
                                    << " struct cjwrite { string name = \"out/out0000.jpg\" "
                                       "int quality = "
                                    << kQuality << " }\n}\n";
    run_configuration(state, dir, kFrames);
}

void opencv_road(benchmark::State& state, const ImageRoad& road) {
    const fs::path& dir = frames_directory();
    RoadBuffers buffers;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            const fs::path in =
                dir / (road.fromJpeg ? numbered("img", i, "jpg") : numbered("frame", i, "ppm"));
            if (!opencv_road_frame(in.string(), (dir / "out" / numbered("cv", i, "jpg")).string(),
                                   kQuality, buffers)) {
                state.SkipWithError("imread or imwrite failed");
                return;
            }
        }
    }
    set_frame_rate(state, kFrames);
}

// The edge road's frames at one size: numbered JPEG files edge0000.jpg ...
// cut from one wide rendering of the plane, each kEdgeShift pixels further.
struct EdgeSize {
    int width, height;
    int level;  // ccanny5's comparison level at this width
};
const EdgeSize kEdgeSizes[] = {{640, 480, 1}, {1280, 720, 2}};
constexpr int kEdgeFrames = 120;
constexpr int kEdgeShift = 4;
constexpr int kEdgeRounds = 7;

std::string edge_name(const EdgeSize& size) {
    return "cjreadf_ccanny5_" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

fs::path edge_directory(const EdgeSize& size) {
    return frames_directory() / ("edge" + std::to_string(size.width));
}

// Writes the frames once per size; returns the step's feature count at its
// comparison level on the first frame (the ORB feature count).
int edge_frames(const EdgeSize& size) {
    static std::map<int, int> counts;  // by width
    if (const auto found = counts.find(size.width); found != counts.end()) return found->second;
    const fs::path dir = edge_directory(size);
    fs::create_directories(dir);
    const int wide = size.width + kEdgeShift * kEdgeFrames;
    const scene::Frame plane = edge_scenes::render(wide, size.height, 1, 0.0, 0.0).frames[0];
    cv::Mat rgb(size.height, size.width, CV_8UC3);
    std::vector<uint16_t> firstSamples;
    for (int i = 0; i < kEdgeFrames; ++i) {
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const double v = 255.0 * plane.value[size_t(y) * wide + x + kEdgeShift * i];
                uint8_t* p = rgb.ptr<uint8_t>(y) + 3 * x;
                p[0] = static_cast<uint8_t>(std::lround(v));
                p[1] = static_cast<uint8_t>(std::lround(0.9 * v + 10));
                p[2] = static_cast<uint8_t>(std::lround(0.8 * v + 20));
                if (i == 0) firstSamples.push_back(static_cast<uint16_t>(0x8000 + p[0]));
            }
        JpegEncoding how;
        how.quality = 75;
        std::ofstream(dir / numbered("edge", i, "jpg"), std::ios::binary)
            << encode_jpeg(rgb.data, size.width, size.height, how);
    }
    Canny6EdgeRecord record;
    buildEdgeRecord6(record, size.width, size.height, firstSamples.data(), false, size.level);
    return counts[size.width] = static_cast<int>(record.featureImages[size.level]->features.size());
}

void run_edge_road(benchmark::State& state, const EdgeSize& size) {
    edge_frames(size);
    const fs::path dir = edge_directory(size);
    std::ofstream(dir / "road.txt")
        << one_stage_configuration("{ cjreadf } { ccanny5 }", "edge0000.jpg") << "}\n";
    run_configuration(state, dir, kEdgeFrames);
}

void opencv_edge_road(benchmark::State& state, const EdgeSize& size, bool colour) {
    const int featureCount = edge_frames(size);
    const fs::path dir = edge_directory(size);
    cv::setRNGSeed(3);
    cv::Ptr<cv::ORB> orb = cv::ORB::create(featureCount, 1.2f, 1);
    cv::Ptr<cv::FastFeatureDetector> fast = cv::FastFeatureDetector::create(20);
    cv::BFMatcher matcher(cv::NORM_HAMMING, true);
    const cv::Size levelSize(size.width >> size.level, size.height >> size.level);
    for (auto _ : state) {
        std::vector<cv::KeyPoint> previousPoints, points;
        cv::Mat previousDescriptors, descriptors, grey, level, affine;
        for (int i = 0; i < kEdgeFrames; ++i) {
            const std::string in = (dir / numbered("edge", i, "jpg")).string();
            if (colour)
                cv::cvtColor(cv::imread(in, cv::IMREAD_COLOR), grey, cv::COLOR_BGR2GRAY);
            else
                grey = cv::imread(in, cv::IMREAD_GRAYSCALE);
            if (grey.empty()) {
                state.SkipWithError("imread failed");
                return;
            }
            cv::resize(grey, level, levelSize, 0, 0, cv::INTER_AREA);
            fast->detect(level, points);
            cv::KeyPointsFilter::retainBest(points, featureCount);
            orb->compute(level, points, descriptors);
            if (i > 0) {
                affine = matched_affine(matcher, descriptors, points, previousDescriptors,
                                        previousPoints);
                benchmark::DoNotOptimize(affine.data);
            }
            std::swap(points, previousPoints);
            cv::swap(descriptors, previousDescriptors);
        }
    }
    set_frame_rate(state, kEdgeFrames);
}

// One run of a benchmark per registration, timed on the wall clock.
void add_run(const std::string& name, int iterations,
             const std::function<void(benchmark::State&)>& run) {
    benchmark::RegisterBenchmark(name.c_str(), run)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
}

void register_pairs() {
    for (const ImageRoad& road : kImageRoads) {
        const std::string name = road.name;
        add_run(name + kReference, 2, [road](benchmark::State& s) { opencv_road(s, road); });
        add_run(name + kOurs, 2, [road](benchmark::State& s) { run_road(s, road); });
    }
    for (const EdgeSize& size : kEdgeSizes) {
        const std::string name = edge_name(size);
        // Interleaved rounds (the machine's speed drifts from one to the
        // next); the summary takes the median of each side's.
        for (int round = 0; round < kEdgeRounds; ++round) {
            add_run(name + kReference, 1,
                    [size](benchmark::State& s) { opencv_edge_road(s, size, false); });
            add_run(name + "_colour" + kReference, 1,
                    [size](benchmark::State& s) { opencv_edge_road(s, size, true); });
            add_run(name + kOurs, 1, [size](benchmark::State& s) { run_edge_road(s, size); });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_pairs();
    PairSummaryReporter reporter(
        {kOurs, kReference, "frames per second", "run", "OpenCV", 24, 1, 2, nullptr},
        PairSummaryReporter::counter("frames/s"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(frames_directory());
    return 0;
}
