// Frames per second of the whole road through `run` on 300 numbered frames of
// 640 x 480, one stage each:
//  - cjread -> cyuv -> cjwrite: PPM files to YUYV video to JPEG files;
//  - cjreadf -> crgb -> cjwrite: JPEG files to YUYV video to RGB to JPEG files;
// beside the same work written directly with OpenCV on one thread in this
// process (imread, the YUYV conversion as a transform and a pack, cvtColor
// back, imwrite at the same quality). The process start of `run` counts
// against it. After the usual table, a summary prints both and the ratio.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pair_summary.h"
#include "road_frames.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 300;
constexpr int kQuality = 90;
constexpr const char* kOurs = "/run";
constexpr const char* kReference = "/opencv";

// The frames of both roads, written once.
const fs::path& frames_directory() {
    static const fs::path dir = [] {
        fs::path made = fs::temp_directory_path() / "bench_road";
        write_road_frames(made, kWidth, kHeight, kFrames);
        fs::create_directories(made / "out");
        return made;
    }();
    return dir;
}

struct Road {
    const char* name;
    const char* steps;  // the stage's step list
    const char* first;  // the first input file
    bool fromJpeg;
};
const Road kRoads[] = {
    {"cjread_cyuv_cjwrite", "{ cjread } { cyuv } { cjwrite }", "frame0000.ppm", false},
    {"cjreadf_crgb_cjwrite", "{ cjreadf } { crgb } { cjwrite }", "img0000.jpg", true}};

void set_frame_rate(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void run_road(benchmark::State& state, const Road& road) {
    const fs::path& dir = frames_directory();
    std::ofstream(dir / "road.txt")
        << "{\n int eventType = 1\n struct stageBulder {\n"
           "  struct preload[] { { \"pixworks.dll\" } }\n  string use = steps\n"
           "  struct steps[] { "
        << road.steps << " }\n }\n struct load { string name = \"" << road.first
        << "\" }\n struct cjwrite { string name = \"out/out0000.jpg\" int quality = " << kQuality
        << " }\n}\n";
    const std::string command =
        "cd '" + dir.string() + "' && '" RUN_BINARY "' -c road.txt > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("run failed");
            break;
        }
    }
    set_frame_rate(state);
}

void opencv_road(benchmark::State& state, const Road& road) {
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
    set_frame_rate(state);
}

void register_pairs() {
    for (const Road& road : kRoads) {
        const std::string name = road.name;
        benchmark::RegisterBenchmark((name + kReference).c_str(), opencv_road, road)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
        benchmark::RegisterBenchmark((name + kOurs).c_str(), run_road, road)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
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
