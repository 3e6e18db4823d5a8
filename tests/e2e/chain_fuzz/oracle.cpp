/*
 * Judges finished runs by their exit state, their captured text and the summaries of their record
 * files. judge_run takes its checks in a fixed order and returns at the first that fails, so a
 * broken run gives one Finding; it uses failure_lines for the text and ends in judge_frames. The
 * compare functions set two recordings side by side through digests and frame descriptions instead
 * of whole records, and judge_refusal needs just the status and the text. No state passes between
 * calls: the tables of intended lines are constant.
 */
#include "oracle.h"

#include <algorithm>
#include <sstream>

namespace chain_fuzz {

namespace {

// A last line without a newline still counts, while a newline at the very end adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool starts_with(const std::string& text, const std::string& start) {
    // compare clamps the length to the text, so a text shorter than start compares unequal instead
    // of throwing.
    return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    // The size test has to come first: with a shorter text the subtraction would wrap around and
    // compare would throw.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The first line of `text` holding `part`, for a finding's detail.
std::string line_with(const std::string& text, const std::string& part) {
    for (const std::string& line : lines_of(text)) {
        if (contains(line, part)) return line;
    }
    // Reached when no single line holds part; the detail then still names what was looked for.
    return part;
}

// The lines of `text` from the first holding `part`, at most 80.
std::string report_from(const std::string& text, const std::string& part) {
    std::string report;
    int count = 0;
    for (const std::string& line : lines_of(text)) {
        // count stays 0 until the first match; from then on a line is kept whether it holds part
        // or not, until the 81st ends the loop.
        if (count == 0 && !contains(line, part)) continue;
        if (++count > 80) break;
        report += line + "\n";
    }
    return report;
}

// Keeps file order and duplicates, both of which compare_data relies on.
std::vector<uint64_t> data_digests(const std::vector<RecordSummary>& records) {
    std::vector<uint64_t> found;
    for (const RecordSummary& record : records) {
        if (record.type == 1002) found.push_back(record.digest);
    }
    return found;
}

}  // namespace

const std::vector<IntendedLine>& intended_error_lines() {
    static const std::vector<IntendedLine> lines = {
        {" parser mess g=End of file", "the configuration reader's note at the end of the file"},
        {" GPU=", "gpuworks' init names the GPU context it made"},
        {"GPU=close ", "gpuworks' init names the GPU context it closes"},
        {"tid =0", "gpuworks' init ends its note with the thread number, without a newline"},
        {" result = ",
         "the sender's connection attempts to a viewer that is not there (best effort)"},
        {"Connect Error",
         "the sender's connection attempts to a viewer that is not there (best effort)"},
    };
    return lines;
}

const std::vector<IntendedLine>& intended_output_lines() {
    static const std::vector<IntendedLine> lines = {
        {"sender: ",
         "the sender tells of a viewer that went away in one trace line and goes on (best effort)"},
    };
    return lines;
}

std::vector<std::string> failure_lines(const RunOutcome& run) {
    std::vector<std::string> failures;
    // A copy, since the note is cut off its front: "tid =0run failed: x" is judged as "run failed:
    // x".
    for (std::string line : lines_of(run.err)) {
        // init's note runs into the next line of standard error.
        if (starts_with(line, "tid =0")) line.erase(0, 6);
        // Skips blank lines, and also the empty rest of a note that stood alone on its line.
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        bool intended = false;
        for (const IntendedLine& known : intended_error_lines()) {
            if (starts_with(line, known.start)) intended = true;
        }
        if (!intended) failures.push_back(line);
    }
    for (const std::string& line : lines_of(run.out)) {
        // The tags count only at the very end of a line, which is why lines_of has to drop a
        // trailing '\r' first.
        if (!ends_with(line, " err") && !ends_with(line, " e") && !starts_with(line, "error  init"))
            continue;
        // min turns the npos of an all-blank line into its size, so substr gives "" instead of
        // throwing.
        const std::string text = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
        // The line may follow output that ended without a newline.
        bool intended = false;
        for (const IntendedLine& known : intended_output_lines()) {
            if (contains(text, known.start)) intended = true;
        }
        if (!intended) failures.push_back(line);
    }
    return failures;
}

// The order decides the name of the finding. A sanitizer stop also shows as an odd exit status and
// a killed run as status -1, so the causes are tested before the status rules, and the recording
// is looked at last.
Finding judge_run(const RunOutcome& run, const Recording& out) {
    for (const char* report :
         {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
          "ERROR: ThreadSanitizer", "runtime error:", "AddressSanitizer:DEADLYSIGNAL",
          "ThreadSanitizer:DEADLYSIGNAL"}) {
        if (contains(run.err, report))
            return {"sanitizer", line_with(run.err, report), report_from(run.err, report)};
    }
    if (run.hung) return {"hang", "the run did not end before the watchdog's time"};
    if (run.signal != 0)
        return {"crash", "the run was ended by signal " + std::to_string(run.signal)};
    if (contains(run.err, "worker thread: uncaught failure")) {
        return {"crash", line_with(run.err, "worker thread: uncaught failure")};
    }
    // Also takes in -1, the value left when the process neither exited nor was caught by the
    // checks above.
    if (run.status != 0 && run.status != 1)
        return {"status", "exit status " + std::to_string(run.status)};
    std::vector<std::string> failures = failure_lines(run);
    const bool refusedBeforeStages = contains(run.out, "\n catch \n");
    // A "run failed: " line is itself among the failures, as no intended line starts that way, so
    // it contradicts status 0 here while it justifies status 1 below.
    if (run.status == 0 && !failures.empty()) {
        return {"status", "exit status 0 after a failure was reported: " + failures.front()};
    }
    if (run.status == 0 && refusedBeforeStages)
        return {"status", "exit status 0 after a refused configuration"};
    if (run.status == 1 && !contains(run.err, "run failed: ") &&
        !contains(run.err, "cannot write to the output file") && !refusedBeforeStages) {
        return {"status", "exit status 1 without a failure reported on standard error"};
    }
    if (contains(run.out, "the end item did not leave the chain")) {
        return {"end", line_with(run.out, "the end item did not leave the chain")};
    }
    // A missing file leaves whole true, so this speaks of files that were found. The counts below
    // depend on it: reading stops at a broken record, and an end item behind it would go
    // uncounted.
    if (out.exists && !out.whole) return {"record", "-out: " + out.problem};
    const int ends = out.count(1003), data = out.count(1002);
    // Status 1 with 0 data records and no end item passes, as the stream may never have started.
    // Status 1 with 3 data records fails, and status 0 needs the end item even with 0 data
    // records.
    if (ends == 0 && (data > 0 || run.status == 0) && out.exists) {
        return {"end", "-out holds " + std::to_string(data) + " data items and no end item"};
    }
    if (!out.exists && run.status == 0) return {"end", "the run ended 0 and wrote no -out file"};
    if (ends > 1) return {"end", "-out holds " + std::to_string(ends) + " end items"};
    // back() needs a record to exist, which ends == 1 guarantees.
    if (ends == 1 && out.records.back().type != 1003)
        return {"end", "the end item is not the last record of -out"};
    return judge_frames(out);
}

Finding judge_frames(const Recording& recording) {
    // read_recording has already measured the frames while it had them in memory; here its result
    // is just turned into a Finding.
    if (!recording.misfit.empty()) return {"fit", recording.misfit};
    return {};
}

Finding compare_data(const std::vector<RecordSummary>& got,
                     const std::vector<RecordSummary>& expected, Sameness sameness) {
    std::vector<uint64_t> a = data_digests(got), b = data_digests(expected);
    // Equal sizes are settled first because the loop below indexes b by the size of a.
    if (a.size() != b.size()) {
        return {"count", std::to_string(a.size()) +
                             " data items arrived where the chain without its pass-through "
                             "steps passes " +
                             std::to_string(b.size())};
    }
    if (sameness == Sameness::Counted) return {};
    const bool ordered = sameness == Sameness::Ordered;
    // Sorting both sides compares them as multisets, so a duplicate in place of a lost item is
    // still noticed: {5, 5, 7} against {5, 7, 7} differs at index 1. The index reported then is a
    // place in the sorted list, not in the file.
    if (!ordered) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return {"content",
                    "data item " + std::to_string(i) + (ordered ? "" : " (sorted)") +
                        " differs from the one the chain without its pass-through steps passes"};
        }
    }
    return {};
}

bool replay_must_match(const Recording& out, int status) {
    return status == 0 || out.count(1001) > 0;
}

Finding compare_replay(const Recording& recorded, const Recording& replayed) {
    const std::vector<RecordSummary>& a = recorded.records;
    const std::vector<RecordSummary>& b = replayed.records;
    // Both header types count as equal here: between headers just the frame description is
    // compared, so a 1001 may come back as a 1004 and other members may differ.
    auto header = [](int type) { return type == 1001 || type == 1004; };
    // The common part is compared before the lengths, so that the first differing record is
    // reported rather than a mere difference in count.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (header(a[i].type) && header(b[i].type)) {
            if (a[i].frame != b[i].frame) {
                return {"replay", "the replay's header " + std::to_string(i) + " announces " +
                                      b[i].frame + " where the recording's announces " +
                                      a[i].frame};
            }
        } else if (a[i].type != b[i].type) {
            return {"replay", "record " + std::to_string(i) + " of the replay is of eventType " +
                                  std::to_string(b[i].type) + ", the recording's of " +
                                  std::to_string(a[i].type)};
        } else if (a[i].digest != b[i].digest) {
            return {"replay",
                    "record " + std::to_string(i) + " of the replay differs from the recording's"};
        }
    }
    if (a.size() != b.size()) {
        return {"replay", "the replay passed " + std::to_string(b.size()) +
                              " records of the recording's " + std::to_string(a.size())};
    }
    return {};
}

Finding judge_refusal(const RunOutcome& run, const std::string& key) {
    if (run.status != 1) {
        return {"refusal", "[" + key + "] outside what its step takes, and the run ended " +
                               std::to_string(run.status)};
    }
    const std::string said = run.out + run.err;
    // Without a dot, rfind gives npos and npos + 1 wraps to 0, so last is the whole key. For "a.b"
    // the accepted forms are "[a.b]", "[b]", or "[a]" together with "\"b\"".
    const size_t dot = key.rfind('.');
    const std::string last = key.substr(dot + 1);
    const bool named =
        contains(said, "[" + key + "]") || contains(said, "[" + last + "]") ||
        (dot != std::string::npos && contains(said, "[" + key.substr(0, dot) + "]") &&
         contains(said, "\"" + last + "\""));
    if (!named) {
        return {"refusal",
                "[" + key + "] outside what its step takes was refused without naming it"};
    }
    return {};
}

}  // namespace chain_fuzz
