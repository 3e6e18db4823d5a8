// The image-file roads at 1920 x 1080 through whole `run` processes, one
// stage each, on 40 numbered frames:
//  - cjread -> cyuv -> cjwrite: PPM files to YUYV video to JPEG files;
//  - cjreadf -> crgb -> cjwrite: JPEG files to YUYV video to RGB to JPEG files;
// beside bench_road_opencv, the same road written with OpenCV on one thread
// as a program of its own. Every repetition starts ours and the reference in
// turn (the order swapped from one repetition to the next); the figures are
// each process's peak resident set, taken from the system's accounting of
// the reaped child, and its frames per second, process start included. The
// ratios are taken within each repetition; the summary prints the medians.
// BENCH_RUN_BINARY names another `run` to measure (one built from an earlier
// tree, beside its own step libraries).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "counter_table.h"
#include "process_pair.h"
#include "road_frames.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 40;
constexpr int kQuality = 90;
constexpr int kRepetitions = 7;

const fs::path& frames_directory() {
    static const fs::path dir = make_road_directory("bench_road_memory", kWidth, kHeight, kFrames);
    return dir;
}

std::vector<std::string> our_arguments(const ImageRoad& road) {
    const fs::path& dir = frames_directory();
    const fs::path config = dir / (std::string(road.name) + ".txt");
    std::ofstream(config) << one_stage_configuration(road.steps, (dir / road.first).string())
                          << " struct cjwrite { string name = \""
                          << (dir / "out" / "out0000.jpg").string()
                          << "\" int quality = " << kQuality << " }\n}\n";
    return {"-c", config.string()};
}

std::vector<std::string> reference_arguments(const ImageRoad& road) {
    return {frames_directory().string(), road.fromJpeg ? "1" : "0", std::to_string(kFrames),
            std::to_string(kQuality)};
}

void run_pair(benchmark::State& state, ImageRoad road) {
    const ProcessPair pair = run_pair_rounds(state, run_under_test(RUN_BINARY), our_arguments(road),
                                             ROAD_OPENCV, reference_arguments(road));
    const ProcessFigures& our = pair.ours;
    const ProcessFigures& their = pair.reference;
    state.counters["peak_MB"] = our.peakMegabytes;
    state.counters["ref_peak_MB"] = their.peakMegabytes;
    state.counters["peak_over_ref"] = our.peakMegabytes / their.peakMegabytes;
    state.counters["frames/s"] = kFrames / our.wallSeconds;
    state.counters["ref_frames/s"] = kFrames / their.wallSeconds;
    state.counters["rate_over_ref"] = their.wallSeconds / our.wallSeconds;
}

// Prints the usual table, then the medians of each road side by side.
class SideBySide : public CounterTableReporter {
protected:
    void printTable(Rows& rows) override {
        std::printf("\n%-24s %10s %10s %8s %10s %10s %8s\n", "road 1920x1080 (medians)",
                    "run peak", "OpenCV", "ratio", "run fps", "OpenCV fps", "ratio");
        for (auto& [name, row] : rows) {
            std::printf("%-24s %9.1fM %9.1fM %8.2f %10.1f %10.1f %8.2f\n", name.c_str(),
                        row["peak_MB"], row["ref_peak_MB"], row["peak_over_ref"],
                        row["frames/s"], row["ref_frames/s"], row["rate_over_ref"]);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const ImageRoad& road : kImageRoads) {
        benchmark::RegisterBenchmark(road.name, run_pair, road)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SideBySide reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(frames_directory());
    return 0;
}
