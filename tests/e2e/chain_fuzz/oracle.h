#pragma once

#include <string>
#include <vector>

#include "recording.h"
#include "run_process.h"

// The properties every generated run must have, and the comparisons between
// runs of one case. Each check gives a Finding: empty when the property
// holds, else the name of the check and what broke it.
namespace chain_fuzz {

struct Finding {
    std::string check;   // "sanitizer", "crash", "hang", "status", "end", "record", "fit", ...
    std::string detail;  // one line
    std::string report{};  // a sanitizer's whole report, for the finding's directory
    bool found() const { return !check.empty(); }
};

// The lines of a run's output that report a failure: on standard error every
// line but the diagnostics the steps print on purpose (intended_error_lines),
// on standard output the trace lines of failures (" err", " e", "error  init")
// but those of intended_output_lines.
std::vector<std::string> failure_lines(const RunOutcome& run);

// Lines a run prints without failing, each with the reason.
struct IntendedLine {
    const char* start;  // the line starts with this text (on standard output: holds it)
    const char* why;
};
const std::vector<IntendedLine>& intended_error_lines();
// Failure-tagged trace lines of standard output that are no failure.
const std::vector<IntendedLine>& intended_output_lines();

// The properties of one run and the item file it wrote to -out: no
// sanitizer report, no crash, no hang, status 0 exactly when no failure was
// reported (a failure: status 1 and "run failed:", the output file's error or
// a configuration refused before the stages were made), the end item is the
// last record and the only one (a run refused before its stream started
// writes no data and no end), every frame fits its stream's frame shape, no
// step swallowed the end item (the stage's own safety net had to send it).
Finding judge_run(const RunOutcome& run, const Recording& out);

// Every frame ("data") of the recording fits the frame shape of the header
// before it; frames under a header without a usable shape are not looked at.
Finding judge_frames(const Recording& recording);

// How compare_data compares: the same items in order, the same items in any
// order, or as many items.
enum class Sameness { Ordered, Unordered, Counted };

// The data records of two item files are the same items (the same bytes).
Finding compare_data(const std::vector<RecordSummary>& got,
                     const std::vector<RecordSummary>& expected, Sameness sameness);

// Whether a replay of a run's -out must give its records again: always after
// a run that ended 0; after a failed one only when -out holds a stream
// header (a stage that refused its stream header still passes the frames
// behind it, which then follow only the set-up's header of another shape).
bool replay_must_match(const Recording& out, int status);

// A replay of `recorded` passed on the same records: data and end records
// equal, headers with the same frame description, in the same order.
Finding compare_replay(const Recording& recorded, const Recording& replayed);

// A run given a key value outside what its step takes was refused at
// set-up with status 1, naming the key (as "[group.key]", "[key]" or
// "[group]" with "\"key\"").
Finding judge_refusal(const RunOutcome& run, const std::string& key);

}  // namespace chain_fuzz
