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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pair_summary.h"
#include "road_frames.h"
#include "whole_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 40;
constexpr int kQuality = 90;
constexpr int kRepetitions = 7;

// No digits in the path: the readers number the file name they are given.
const fs::path& frames_directory() {
    static const fs::path dir = [] {
        fs::path made = fs::temp_directory_path() / "bench_road_memory";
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

std::vector<std::string> our_arguments(const Road& road) {
    const fs::path& dir = frames_directory();
    const fs::path config = dir / (std::string(road.name) + ".txt");
    std::ofstream(config) << "{\n int eventType = 1\n struct stageBulder {\n"
                             "  struct preload[] { { \"pixworks.dll\" } }\n  string use = steps\n"
                             "  struct steps[] { "
                          << road.steps << " }\n }\n struct load { string name = \""
                          << (dir / road.first).string()
                          << "\" }\n struct cjwrite { string name = \""
                          << (dir / "out" / "out0000.jpg").string()
                          << "\" int quality = " << kQuality << " }\n}\n";
    return {"-c", config.string()};
}

std::string run_binary() {
    const char* other = std::getenv("BENCH_RUN_BINARY");
    return other != nullptr ? other : RUN_BINARY;
}

std::vector<std::string> reference_arguments(const Road& road) {
    return {frames_directory().string(), road.fromJpeg ? "1" : "0", std::to_string(kFrames),
            std::to_string(kQuality)};
}

void run_pair(benchmark::State& state, Road road) {
    const std::vector<std::string> ours = our_arguments(road);
    const std::vector<std::string> reference = reference_arguments(road);
    static int turn = 0;
    ProcessFigures our, their;
    for (auto _ : state) {
        const bool oursFirst = (turn++ & 1) == 0;
        if (!oursFirst) their = run_whole_process(ROAD_OPENCV, reference);
        our = run_whole_process(run_binary(), ours);
        if (oursFirst) their = run_whole_process(ROAD_OPENCV, reference);
        if (our.status != 0 || their.status != 0) {
            state.SkipWithError("a process failed");
            break;
        }
        state.SetIterationTime(our.wallSeconds);
    }
    state.counters["peak_MB"] = our.peakMegabytes;
    state.counters["ref_peak_MB"] = their.peakMegabytes;
    state.counters["peak_over_ref"] = our.peakMegabytes / their.peakMegabytes;
    state.counters["frames/s"] = kFrames / our.wallSeconds;
    state.counters["ref_frames/s"] = kFrames / their.wallSeconds;
    state.counters["rate_over_ref"] = their.wallSeconds / our.wallSeconds;
}

// Prints the usual table, then the medians of each road side by side.
class SideBySide : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!is_summary_run(run)) continue;
            std::map<std::string, double>& row = rows[run.run_name.function_name];
            for (const auto& [name, counter] : run.counters) row[name] = counter.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-24s %10s %10s %8s %10s %10s %8s\n", "road 1920x1080 (medians)",
                    "run peak", "OpenCV", "ratio", "run fps", "OpenCV fps", "ratio");
        for (auto& [name, row] : rows) {
            std::printf("%-24s %9.1fM %9.1fM %8.2f %10.1f %10.1f %8.2f\n", name.c_str(),
                        row["peak_MB"], row["ref_peak_MB"], row["peak_over_ref"],
                        row["frames/s"], row["ref_frames/s"], row["rate_over_ref"]);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::map<std::string, double>> rows;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Road& road : kRoads) {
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
