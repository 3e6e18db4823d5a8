/*
 * Gathers counters while the console output runs, batch by batch, and prints them as one table at
 * the end.
 */
#include "counter_table.h"

#include <cstdio>

#include "pair_summary.h"

void CounterTableReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (!is_summary_run(run)) continue;
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        // A repeated case and counter overwrites the earlier value.
        for (const auto& [counter, value] : run.counters) rows[name][counter] = value.value;
    }
}

void CounterTableReporter::Finalize() {
    ConsoleReporter::Finalize();
    printTable(rows);
    std::fflush(stdout);
}
