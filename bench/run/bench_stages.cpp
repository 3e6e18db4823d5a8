// Many stages through whole `run` processes: a test source, then stages of
// merge + tpass that pass every item on.
//  - per item: the wall time of a run of kItems small frames (32 x 16) less
//    that of the same run without frames, per item, at 2 to 12 stages;
//  - set-up: the wall time and peak resident set of a run without frames at
//    12 stages less those at 2 stages, per added stage, for headers of
//    640 x 480 and 1920 x 1080 frames (no frame-sized allocation before the
//    first frame shows as no peak per stage).
// The repetitions of a case run `run` with 0 to 6 extra environment
// variables, one count each: the first setenv of a process moves its
// environment to the heap, so every count places the heap's first objects
// (the handle pool among them) 16 bytes further, and a figure that holds for
// one layout only shows in the median.
// With BENCH_BASELINE_RUN naming another `run` (one built from an earlier
// tree), every repetition measures it too, in turn with this build's, and
// the summary prints both side by side.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "counter_table.h"
#include "frame_size.h"
#include "whole_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 20000;
constexpr int kRepetitions = 7;
const FrameSize kSmall{32, 16};
const FrameSize kSetUpSizes[] = {{640, 480}, {1920, 1080}};

fs::path work_dir() {
    static const fs::path dir =
        fs::temp_directory_path() / ("bench_stages_" + std::to_string(getpid()));
    return dir;
}

std::string stage(const std::string& steps, const std::string& members) {
    return "{\n int eventType = 1\n struct stageBulder {\n  struct preload[] { { "
           "\"" TEST_STEPS_LIBRARY "\" } }\n  string use = steps\n  struct steps[] { " +
           steps + " }\n }\n" + members + "}\n";
}

// The configuration of `stages` stages whose source sends `items` frames.
std::string config(int stages, int items, const FrameSize& size) {
    fs::create_directories(work_dir());
    const fs::path path = work_dir() / ("stages_" + std::to_string(stages) + "_" +
                                        std::to_string(items) + "_" + size_name(size) + ".txt");
    std::ofstream out(path);
    out << stage("{ tsource }", " struct tsource { int count = " + std::to_string(items) +
                                    " int width = " + std::to_string(size.width) +
                                    " int height = " + std::to_string(size.height) + " }\n");
    for (int i = 1; i < stages; ++i) out << stage("{ merge } { tpass }", "");
    return path.string();
}

// Sets BENCH_LAYOUT_0 .. BENCH_LAYOUT_<count - 1> in this process's
// environment, which the runs inherit, and unsets the others.
void set_layout_variables(int count) {
    for (int i = 0; i < kRepetitions; ++i) {
        const std::string name = "BENCH_LAYOUT_" + std::to_string(i);
        if (i < count) {
            setenv(name.c_str(), "1", 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

ProcessFigures run_config(const std::string& run, const std::string& path) {
    ProcessFigures figures = run_whole_process(run, {"-c", path});
    if (figures.status != 0) throw std::runtime_error(run + " failed on " + path);
    return figures;
}

struct Runs {
    std::string name;  // the counter prefix
    std::string binary;
};

std::vector<Runs> binaries() {
    std::vector<Runs> runs{{"", RUN_BINARY}};
    if (const char* baseline = std::getenv("BENCH_BASELINE_RUN")) runs.push_back({"today_", baseline});
    return runs;
}

void BM_PerItem(benchmark::State& state) {
    const int stages = static_cast<int>(state.range(0));
    const std::string withItems = config(stages, kItems, kSmall);
    const std::string without = config(stages, 0, kSmall);
    std::map<std::string, double> perItem;
    static int repetition = 0;  // of all cases: each has kRepetitions
    for (auto _ : state) {
        set_layout_variables(repetition++ % kRepetitions);
        for (const Runs& runs : binaries()) {
            const double busy = run_config(runs.binary, withItems).wallSeconds;
            const double idle = run_config(runs.binary, without).wallSeconds;
            perItem[runs.name] = (busy - idle) / kItems * 1e6;
        }
        state.SetIterationTime(perItem[""] * 1e-6 * kItems);
    }
    for (const auto& [name, micros] : perItem) state.counters[name + "us_per_item"] = micros;
}

void BM_SetUpPerStage(benchmark::State& state, FrameSize size) {
    const std::string many = config(12, 0, size);
    const std::string few = config(2, 0, size);
    std::map<std::string, ProcessFigures> perStage;
    for (auto _ : state) {
        for (const Runs& runs : binaries()) {
            const ProcessFigures twelve = run_config(runs.binary, many);
            const ProcessFigures two = run_config(runs.binary, few);
            ProcessFigures& figures = perStage[runs.name];
            figures.wallSeconds = (twelve.wallSeconds - two.wallSeconds) / 10;
            figures.peakMegabytes = (twelve.peakMegabytes - two.peakMegabytes) / 10;
        }
        state.SetIterationTime(perStage[""].wallSeconds);
    }
    for (const auto& [name, figures] : perStage) {
        state.counters[name + "ms_per_stage"] = figures.wallSeconds * 1e3;
        state.counters[name + "MB_per_stage"] = figures.peakMegabytes;
    }
}

// The usual table, then the medians: per item at each stage count (and its
// ratio to 2 stages), set-up per added stage; today's beside them when
// measured.
class StagesSummary : public CounterTableReporter {
protected:
    void printTable(Rows& rows) override {
        const double two = rows["BM_PerItem/2"]["us_per_item"];
        const double todayTwo = rows["BM_PerItem/2"]["today_us_per_item"];
        std::printf("\n%-30s %12s %12s %12s %12s\n", "case (medians)", "run", "x 2 stages",
                    "today", "x 2 stages");
        for (auto& [name, row] : rows) {
            if (name.rfind("BM_PerItem", 0) == 0) {
                std::printf("%-30s %9.2f us %12.2f %9.2f us %12.2f\n", name.c_str(),
                            row["us_per_item"], row["us_per_item"] / two,
                            row["today_us_per_item"],
                            todayTwo > 0 ? row["today_us_per_item"] / todayTwo : 0.0);
            }
        }
        std::printf("\n%-30s %12s %12s %12s %12s\n", "set-up per added stage", "run ms", "run MB",
                    "today ms", "today MB");
        for (auto& [name, row] : rows) {
            if (name.rfind("BM_SetUpPerStage", 0) == 0) {
                std::printf("%-30s %12.2f %12.2f %12.2f %12.2f\n", name.c_str(),
                            row["ms_per_stage"], row["MB_per_stage"], row["today_ms_per_stage"],
                            row["today_MB_per_stage"]);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_PerItem", BM_PerItem)
        ->Arg(2)
        ->Arg(4)
        ->Arg(8)
        ->Arg(12)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    for (const FrameSize& size : kSetUpSizes) {
        benchmark::RegisterBenchmark(("BM_SetUpPerStage/" + size_name(size)).c_str(),
                                     BM_SetUpPerStage, size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    StagesSummary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(work_dir());
    return 0;
}
