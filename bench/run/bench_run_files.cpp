// Whole `run` processes on recorded streams of 16-bit frames at 640 x 480
// and 1920 x 1080, beside whole processes doing the same with stdio:
//  - replay: one stage { read } of the recording, beside a process that
//    freads the file in pieces of one frame record (bench_stdio_copy);
//  - filesaver: one stage { read } { filesaver } recording a copy, and
//  - out: the stage { read } with -out writing the copy, each beside a
//    process that freads the file and fwrites each piece to the copy.
// Every repetition starts ours and the reference in turn (the order swapped
// from one repetition to the next), so that both meet the same load; the
// process start and set-up count on both sides. The figures are MB/s of the
// recording's bytes and each process's peak resident set, taken from the
// system's accounting of the reaped child; the ratio is taken within each
// repetition, and the summary prints the medians side by side.
// The files go to the temporary directory (TMPDIR); BENCH_RUN_BINARY names
// another `run` to measure (one built from an earlier tree, beside its own
// step libraries).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BIOfs.h"
#include "cNameSpace.h"
#include "counter_table.h"
#include "default_flags.h"
#include "frame_size.h"
#include "loaded_pixworks.h"
#include "process_pair.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    FrameSize size;
    int frames;
};
// About 120 MB of frames at either size.
const Case kCases[] = {{{640, 480}, 200}, {{1920, 1080}, 30}};
constexpr int kRepetitions = 9;

fs::path work_dir() {
    static const fs::path dir =
        fs::temp_directory_path() / ("bench_run_files_" + std::to_string(getpid()));
    return dir;
}

fs::path recording_path(const FrameSize& size) {
    return work_dir() / ("frames_" + size_name(size) + ".rec");
}

// The recording of one case, written once: header, frames, end.
const fs::path& recording(const Case& c) {
    static std::map<std::string, fs::path> made;
    fs::path& path = made[size_name(c.size)];
    if (!path.empty()) return path;
    path = recording_path(c.size);
    fs::create_directories(work_dir());
    TestFrame frame(fmt::u_1x16, c.size.width, c.size.height);
    BIOfs out(path.c_str(), true);
    make_header(c.size.width, c.size.height, "CPU::u_1x16").write(&out);
    for (int i = 0; i < c.frames; ++i) {
        frame.fill<uint16_t>(
            [i](int x, int y) { return static_cast<uint16_t>(i * 131 + x * 7 + y * 13); });
        psv record = make_item(CT_DATA);
        record.declare("frame", i, true);
        record.declare("data", frame.pixels(), true);
        record.write(&out);
    }
    make_end().write(&out);
    out.close();
    return path;
}

// The size of one frame record, the reference's piece.
std::string piece_bytes(const Case& c) {
    const auto total = static_cast<double>(fs::file_size(recording(c)));
    return std::to_string(static_cast<long long>(total / (c.frames + 1)));
}

std::string config_for(const Case& c, const char* steps, const std::string& extra) {
    const fs::path config = work_dir() / (std::string("config_") + size_name(c.size) + ".txt");
    std::ofstream(config) << "{\n int eventType = 1\n struct stageBulder {\n"
                             "  struct preload[] { { \"pixworks.dll\" } }\n  string use = steps\n"
                             "  struct steps[] { "
                          << steps << " }\n }\n struct load { string name = \""
                          << recording(c).string() << "\" }\n"
                          << extra << "}\n";
    return config.string();
}


enum class Road { replay, filesaver, out };

std::vector<std::string> our_arguments(const Case& c, Road road, const std::string& copy) {
    switch (road) {
        case Road::replay:
            return {"-c", config_for(c, "{ read }", "")};
        case Road::filesaver:
            return {"-c", config_for(c, "{ read } { filesaver }",
                                     " struct save { string name = \"" + copy + "\" }\n")};
        case Road::out:
            break;
    }
    return {"-c", config_for(c, "{ read }", ""), "-out", copy};
}

std::vector<std::string> reference_arguments(const Case& c, Road road, const std::string& copy) {
    if (road == Road::replay) return {recording(c).string(), piece_bytes(c)};
    return {recording(c).string(), piece_bytes(c), copy};
}

void run_pair(benchmark::State& state, Case c, Road road) {
    const double megabytes = static_cast<double>(fs::file_size(recording(c))) / 1e6;
    const std::string copy = (work_dir() / "copy.rec").string();
    const ProcessPair pair =
        run_pair_rounds(state, run_under_test(RUN_BINARY), our_arguments(c, road, copy),
                        STDIO_COPY, reference_arguments(c, road, copy));
    const ProcessFigures& our = pair.ours;
    const ProcessFigures& their = pair.reference;
    state.counters["MB/s"] = megabytes / our.wallSeconds;
    state.counters["ref_MB/s"] = megabytes / their.wallSeconds;
    state.counters["share_of_ref"] = their.wallSeconds / our.wallSeconds;
    state.counters["peak_MB"] = our.peakMegabytes;
    state.counters["ref_peak_MB"] = their.peakMegabytes;
    state.counters["peak_over_ref"] = our.peakMegabytes / their.peakMegabytes;
    std::remove(copy.c_str());
}

// Prints the usual table, then the medians of each case side by side.
class SideBySide : public CounterTableReporter {
protected:
    void printTable(Rows& rows) override {
        std::printf("\n%-28s %10s %10s %8s %10s %10s %8s\n", "case (medians)", "run MB/s",
                    "stdio MB/s", "share", "run peak", "stdio peak", "ratio");
        for (auto& [name, row] : rows) {
            std::printf("%-28s %10.0f %10.0f %8.2f %9.1fM %9.1fM %8.2f\n", name.c_str(),
                        row["MB/s"], row["ref_MB/s"], row["share_of_ref"], row["peak_MB"],
                        row["ref_peak_MB"], row["peak_over_ref"]);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        for (auto [label, road] : {std::pair{"read_vs_fread", Road::replay},
                                   std::pair{"filesaver_vs_fwrite", Road::filesaver},
                                   std::pair{"out_vs_fwrite", Road::out}}) {
            benchmark::RegisterBenchmark((std::string(label) + "_" + size_name(c.size)).c_str(),
                                         run_pair, c, road)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
        }
    }
    if (!initialize_with_defaults(argc, argv, {"--benchmark_enable_random_interleaving=true"}))
        return 1;
    SideBySide reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(work_dir());
    return 0;
}
