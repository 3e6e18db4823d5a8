#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Whether `run` gives a benchmark's summary figure: its single run, or the
// median when it is repeated. Failed runs never do.
bool is_summary_run(const benchmark::BenchmarkReporter::Run& run);

// How a pair summary reads and prints its figures. Benchmarks are paired by
// name, their run options left out: "<case><oursSuffix>" beside
// "<case><referenceSuffix>".
struct PairSummaryLayout {
    const char* oursSuffix;
    const char* referenceSuffix;
    const char* heading;  // first column title
    const char* oursColumn;
    const char* referenceColumn;
    int labelWidth;  // first column width
    int precision;   // digits after the point of both figures
    int ratioPrecision;
    const char* footnote;  // printed after the table, or null
};

// Console output as usual, then one line per pair in case-name order: the
// figure of ours, of the reference and their ratio (ours / reference). The
// figure comes from the single run, or the median when repeated; a case
// registered several times (interleaved rounds) gives the median of its
// rounds. Runs that failed or give no figure are left out, and so are
// unpaired cases.
// Called by the benchmark library on its thread only.
class PairSummaryReporter : public benchmark::ConsoleReporter {
public:
    using Figure = std::function<std::optional<double>(const Run&)>;

    PairSummaryReporter(PairSummaryLayout layout, Figure figure);

    // The figure is the value of the named user counter.
    static Figure counter(const std::string& name);
    // The figure is the CPU time per iteration in the run's time unit.
    static Figure cpuTime();

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    // The two halves of the above without the console output, for a second
    // table of other figures beside the runs that another reporter prints.
    void collect(const std::vector<Run>& runs);
    void printTable() const;

private:
    static double median(std::vector<double> values);

    PairSummaryLayout layout_;
    Figure figure_;
    std::map<std::string, std::vector<double>> figures_;
};

// Runs the registered benchmarks with a PairSummaryReporter of `layout` and
// `figure` and shuts the library down; returns main's exit code.
int run_with_pair_summary(PairSummaryLayout layout, PairSummaryReporter::Figure figure);
