#pragma once

#include <string>
#include <vector>

// Runs the built `run` in a directory of its own, its standard output and
// error into "<label>.stdout.txt" and "<label>.stderr.txt" there, under a watchdog: a run
// that has not ended when its time is up is killed and counted as a hang.
// The sanitizer runtimes are told to report into standard error and to stop
// at the first report. Safe to call from several threads at once.
namespace chain_fuzz {

struct RunOutcome {
    int status = -1;    // exit status; -1 when the process did not exit
    int signal = 0;     // the signal that ended it, 0 when none
    bool hung = false;  // killed by the watchdog, or its files grew beyond 2 GiB
    std::string out;    // standard output
    std::string err;    // standard error
};

RunOutcome run_program(const std::string& directory, const std::string& label,
                       const std::vector<std::string>& arguments, int timeoutSeconds);

// The path of the `run` this fuzzer was built with.
const char* run_binary();

// The whole of a file ("" when it cannot be read).
std::string file_bytes(const std::string& path);

}  // namespace chain_fuzz
