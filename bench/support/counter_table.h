#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Console output as usual, then a table that a subclass prints from the
// user counters of the summary runs (is_summary_run): one row per case (the
// function name, with "/" and the arguments when there are any), one value
// per counter name. Called by the benchmark library on its thread only.
class CounterTableReporter : public benchmark::ConsoleReporter {
public:
    using Rows = std::map<std::string, std::map<std::string, double>>;

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

protected:
    // Prints the table; a counter that a row lacks reads as 0.
    virtual void printTable(Rows& rows) = 0;

private:
    Rows rows;
};
