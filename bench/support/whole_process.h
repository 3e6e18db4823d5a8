#pragma once

#include <string>
#include <vector>

// What the system counted for one finished child process.
struct ProcessFigures {
    double wallSeconds = 0;    // from the start to the reaping
    double peakMegabytes = 0;  // its largest resident set
    int status = -1;           // exit status, -1 when it did not exit normally
};

// Starts `program` with `arguments` (its standard streams on /dev/null)
// through bench_peak_launcher (the path of BENCH_PEAK_LAUNCHER, so that its
// peak does not start from this process's), waits for it and returns its
// figures; the launcher's own start counts in the wall time, on every side
// alike. Throws std::runtime_error when it cannot be started.
ProcessFigures run_whole_process(const std::string& program,
                                 const std::vector<std::string>& arguments);
