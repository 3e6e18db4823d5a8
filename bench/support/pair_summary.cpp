/*
 * Files each summary run's figure under its case name, then prints a table that sets two variants
 * of a case side by side. ReportRuns lets the console reporter print a batch before collect files
 * it, and Finalize prints the table when the batches are in. Both halves meet in figures_, a
 * sorted map: a row's partner is found by name lookup, and rows come out in name order.
 */
#include "pair_summary.h"

#include <algorithm>
#include <cstdio>
#include <utility>

bool is_summary_run(const benchmark::BenchmarkReporter::Run& run) {
    using Run = benchmark::BenchmarkReporter::Run;
    // A repeated benchmark also reports its repetitions as iteration runs. They are passed over
    // here, so that only its median aggregate is filed.
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    return !run.error_occurred && (single || median);
}

PairSummaryReporter::PairSummaryReporter(PairSummaryLayout layout, Figure figure)
    : layout_(layout), figure_(std::move(figure)) {}

PairSummaryReporter::Figure PairSummaryReporter::counter(const std::string& name) {
    return [name](const Run& run) -> std::optional<double> {
        auto found = run.counters.find(name);
        // A counter the run does not carry gives no figure rather than 0, which would distort the
        // median.
        if (found == run.counters.end()) return std::nullopt;
        return found->second.value;
    };
}

PairSummaryReporter::Figure PairSummaryReporter::cpuTime() {
    return [](const Run& run) -> std::optional<double> { return run.GetAdjustedCPUTime(); };
}

void PairSummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    collect(runs);
}

void PairSummaryReporter::collect(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (!is_summary_run(run)) continue;
        // The name without the run options ("/iterations:2/real_time"...).
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        // The entry is created only together with a value, so no list in figures_ is empty. median
        // relies on that.
        if (const std::optional<double> value = figure_(run)) figures_[name].push_back(*value);
    }
}

double PairSummaryReporter::median(std::vector<double> values) {
    // Sorts its own copy, so the stored rounds keep their order. {3, 1, 2} gives 2; {4, 1, 3, 2}
    // gives 0.5 * (2 + 3) = 2.5.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

void PairSummaryReporter::Finalize() {
    ConsoleReporter::Finalize();
    printTable();
}

void PairSummaryReporter::printTable() const {
    std::printf("\n%-*s %14s %14s %8s\n", layout_.labelWidth, layout_.heading, layout_.oursColumn,
                layout_.referenceColumn, "ratio");
    const std::string ours(layout_.oursSuffix);
    int rows = 0;
    for (const auto& [name, values] : figures_) {
        // The suffix must stand at the very end of the name. With "/ours", "blur/ours" gives cut
        // 4, and 4 + 5 equals the length 9; the partner is then "blur" plus the reference suffix.
        const size_t cut = name.rfind(ours);
        if (cut == std::string::npos || cut + ours.size() != name.size()) continue;
        const std::string pairName = name.substr(0, cut);
        const auto reference = figures_.find(pairName + layout_.referenceSuffix);
        if (reference == figures_.end()) continue;
        const double value = median(values), referenceValue = median(reference->second);
        std::printf("%-*s %14.*f %14.*f %8.*f\n", layout_.labelWidth, pairName.c_str(),
                    layout_.precision, value, layout_.precision, referenceValue,
                    layout_.ratioPrecision, value / referenceValue);
        ++rows;
    }
    // A suffix that no case name ends with leaves the table empty.
    if (rows == 0)
        std::printf("(no case ends with \"%s\" beside one ending with \"%s\")\n", layout_.oursSuffix,
                    layout_.referenceSuffix);
    if (layout_.footnote) std::printf("%s", layout_.footnote);
}

int run_with_pair_summary(PairSummaryLayout layout, PairSummaryReporter::Figure figure) {
    PairSummaryReporter reporter(layout, std::move(figure));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
