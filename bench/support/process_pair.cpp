/*
 * Runs two programs back to back in each iteration and alternates which goes first, so that a
 * drift of the machine does not always hit the same side.
 */
#include "process_pair.h"

#include <cstdlib>

std::string run_under_test(const std::string& built) {
    const char* other = std::getenv("BENCH_RUN_BINARY");
    return other != nullptr ? other : built;
}

ProcessPair run_pair_rounds(benchmark::State& state, const std::string& ourProgram,
                            const std::vector<std::string>& ours,
                            const std::string& referenceProgram,
                            const std::vector<std::string>& reference) {
    // Static, so three rounds in one call make the next call start with the reference.
    static int turn = 0;
    ProcessPair pair;
    for (auto _ : state) {
        const bool oursFirst = (turn++ & 1) == 0;
        if (!oursFirst) pair.reference = run_whole_process(referenceProgram, reference);
        pair.ours = run_whole_process(ourProgram, ours);
        if (oursFirst) pair.reference = run_whole_process(referenceProgram, reference);
        if (pair.ours.status != 0 || pair.reference.status != 0) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("a process failed");
            break;
        }
        // Counts only for benchmarks registered with manual time.
        state.SetIterationTime(pair.ours.wallSeconds);
    }
    return pair;
}
