#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "whole_process.h"

// The `run` to measure: BENCH_RUN_BINARY when set (one built from an earlier
// commit, say), else `built`.
std::string run_under_test(const std::string& built);

// Our process's and the reference's figures of one round.
struct ProcessPair {
    ProcessFigures ours;
    ProcessFigures reference;
};

// Runs our process and the reference's once per iteration of `state`, in
// turns (whichever went second goes first the next round, across calls too),
// and reports our wall time as the iteration's. A process that fails ends the
// benchmark with an error. Returns the figures of the last round.
ProcessPair run_pair_rounds(benchmark::State& state, const std::string& ourProgram,
                            const std::vector<std::string>& ours,
                            const std::string& referenceProgram,
                            const std::vector<std::string>& reference);
