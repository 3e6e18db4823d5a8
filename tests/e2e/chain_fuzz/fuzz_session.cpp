/*
 * Runs test chains through a checker on several worker threads, counts what they reach, and
 * shrinks and stores the failures. A worker takes a given case or draws one from a seed, gets its
 * verdict, and adds the counts to one report under a mutex. The finding's text with its numbers
 * blanked decides whether the fault is new: the first of a kind is shrunk and written to its own
 * directory, later ones only raise its repeat count. The report is complete once the workers are
 * joined; the summary and the list of unreached steps read it without a lock.
 */
#include "fuzz_session.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "run_process.h"
#include "shrinker.h"

namespace chain_fuzz {

namespace {

namespace fs = std::filesystem;

// The key under which the report counts sources: the first step, the input and, for "rec", the
// recorded kind, with "prerun" before it when an earlier chain makes the recording. A case without
// a first step counts under "?", which also covers a case that could not be drawn.
std::string source_kind(const Case& c) {
    std::string kind = c.stages.empty() || c.stages[0].steps.empty() ? "?" : c.stages[0].steps[0];
    kind += " " + c.input;
    if (c.input == "rec")
        kind += std::string(" ") + (c.prerun.empty() ? "" : "prerun ") + kind_name(c.recordKind);
    return kind;
}

// Padded so that columns line up: 1 of 3 gives " 33.3%". A whole of 0 gives "  0.0%" instead of
// dividing by zero, as in a session that ran no case.
std::string percent(int part, int whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f%%", whole > 0 ? 100.0 * part / whole : 0.0);
    return text;
}

// Binary mode keeps the bytes as given, with no translation of line ends.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The verdict on a case; a failure of the fuzzer itself is a finding too.
Verdict checked(const CaseChecker& checker, const Case& c, const std::string& directory) {
    Verdict verdict;
    // Strings and C strings are thrown as plain values here, which a handler for std::exception
    // does not catch, so each has its own. An exception that left a worker thread would end the
    // whole program.
    try {
        return checker.check(c, directory);
    } catch (const std::string& text) {
        verdict.finding = {"error", text};
    } catch (const char* text) {
        verdict.finding = {"error", text != nullptr ? text : ""};
    } catch (const std::exception& failure) {
        verdict.finding = {"error", failure.what()};
    }
    // Reached only through a handler. run_session looks for this phase to leave such a finding
    // unshrunk.
    verdict.phase = "fuzzer";
    return verdict;
}

// Draws the case of `c.seed` into `c` and judges it; a failure to draw is a
// finding of the fuzzer's own.
Verdict drawn_and_checked(const CaseChecker& checker, const StepTable& table,
                          const GeneratorOptions& options, Case& c, const std::string& directory) {
    try {
        c = generate_case(c.seed, table, options);
    } catch (const char* text) {
        Verdict verdict;
        verdict.phase = "fuzzer";
        verdict.finding = {"error",
                           std::string("drawing the case: ") + (text != nullptr ? text : "")};
        // The failed draw left c as it came, with its seed. One empty stage gives the counting in
        // run_session a case without steps to work on.
        c.stages = {Stage{}};
        return verdict;
    }
    return checked(checker, c, directory);
}

// A finding's kind: its signature and its detail without numbers, so that
// the same fault seen again, elsewhere in the frame, counts once.
std::string kind_of_finding(const Verdict& verdict) {
    // The trailing space also keeps kind from being empty, so back() below is valid even when the
    // detail starts with a digit. Example: "at 0x1f: 12 of 340" becomes "at #: # of #", and "3.5"
    // becomes "#.#".
    std::string kind = verdict.signature() + " ";
    const std::string& detail = verdict.finding.detail;
    for (size_t i = 0; i < detail.size(); ++i) {
        char c = detail[i];
        // Hex numbers are taken whole first: digit by digit, the letters in 0x1f and 0x2e would
        // stay and make two kinds of one fault.
        if (c == '0' && i + 1 < detail.size() && detail[i + 1] == 'x') {
            ++i;
            while (i + 1 < detail.size() &&
                   std::isxdigit(static_cast<unsigned char>(detail[i + 1])))
                ++i;
            kind += '#';
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A run of digits adds one mark, so 9 and 1024 read the same.
            if (kind.back() != '#') kind += '#';
        } else {
            kind += c;
        }
    }
    return kind;
}

// Each word gets a space before it and single quotes around it: {"a b", "c"} gives " 'a b' 'c'".
// The leading space lets two results be joined directly.
std::string shell_words(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += " '" + word + "'";
    return text;
}

}  // namespace

// Steps that no case of the session ran, leaving out those switched off and, without a GPU, those
// that depend on the GPU library or list further libraries. Without that filter a machine with no
// GPU would report them as gaps.
std::vector<std::string> SessionReport::unreached(const StepTable& table,
                                                  const GeneratorOptions& options) const {
    std::vector<std::string> missing;
    for (const StepRule& rule : table.rules()) {
        if (rule.role == StepRule::Role::Off) continue;
        if (!options.gpu && (rule.library == "libgpuworks.so" || !rule.libraries.empty())) continue;
        if (steps.count(rule.name) == 0) missing.push_back(rule.name);
    }
    return missing;
}

std::string SessionReport::summary(const StepTable& table) const {
    std::ostringstream text;
    char rate[64];
    // Cases per minute: 90 cases in 45 seconds give 120.0. A session of zero seconds shows 0.0.
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? cases * 60.0 / seconds : 0.0);
    text << "chain_fuzz: " << cases << " chains in " << static_cast<int>(seconds) << " s, " << rate
         << " chains per minute, " << findings.size() << " finding(s)\n";
    text << "runs that ended 0: " << percent(ended0, cases)
         << ", compared with the chain without its "
         << "pass-through steps: " << percent(compared, cases)
         << ", replayed: " << percent(replayed, cases) << "\n";
    text << "share of chains per step:\n";
    for (const StepRule& rule : table.rules()) {
        // The method is const, so it looks the step up with find instead of [], which would
        // insert; a step with no entry counts as 0.
        auto found = steps.find(rule.name);
        int count = found == steps.end() ? 0 : found->second;
        text << "  " << percent(count, cases) << "  " << rule.name
             << (count == 0 ? "  (never reached)" : "") << "\n";
    }
    text << "share of chains per source kind:\n";
    for (const auto& [kind, count] : sources)
        text << "  " << percent(count, cases) << "  " << kind << "\n";
    for (const SessionFinding& finding : findings) {
        text << "finding " << finding.verdict.signature() << " (" << finding.name << ", "
             << finding.repeats << " more): " << finding.verdict.finding.detail << "\n  shrunk to "
             << step_count(finding.shrunk) << " step(s) in " << finding.shrunk.stages.size()
             << " stage(s): " << finding.directory << "\n";
    }
    return text.str();
}

std::vector<std::pair<std::string, Case>> read_corpus(const std::string& directory) {
    std::vector<std::pair<std::string, Case>> corpus;
    std::error_code missing;
    std::vector<fs::path> files;
    // With the error code passed in, a directory that cannot be opened gives an empty corpus and
    // no exception.
    for (const auto& entry : fs::directory_iterator(directory, missing)) {
        if (entry.path().extension() == ".case") files.push_back(entry.path());
    }
    // The order of directory entries is unspecified; sorting makes the given cases come in the
    // same order each time.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        try {
            corpus.emplace_back(file.filename().string(), read_case(file_bytes(file.string())));
        } catch (const std::string& text) {
            // Puts the path before the parser's message. One unreadable case ends the whole
            // reading, so a broken corpus file is not skipped silently.
            throw std::string(file.string() + ": " + text);
        }
    }
    return corpus;
}

std::string write_finding(SessionFinding& finding, const std::string& root,
                          const CaseChecker& checker) {
    // Built from the verdict passed in, before the rerun can replace it, so the directory is named
    // after the failure that was shrunk.
    std::string name = "seed" + std::to_string(finding.shrunk.seed) + "-" + finding.verdict.phase +
                       "-" + finding.verdict.finding.check;
    std::string directory = root + "/" + name;
    // The shrunk case once more, into its own directory: configuration and inputs stay.
    Verdict again = checker.check(finding.shrunk, directory);
    // Copied before the next line may overwrite the verdict, since finding.txt quotes the report
    // of the earlier failing run.
    const std::string report = finding.verdict.finding.report;
    if (again.found()) finding.verdict = again;
    write_text(directory + "/case.txt", write_case(finding.shrunk));
    write_text(directory + "/original.case", write_case(finding.original));
    std::ostringstream what;
    what << finding.verdict.signature() << ": " << finding.verdict.finding.detail << "\n"
         << (again.found() ? "" : "(the rerun did not fail again: the fault depends on timing)\n")
         << "steps: " << step_count(finding.shrunk) << ", stages: " << finding.shrunk.stages.size()
         << "\n"
         << "the run alone: cd " << directory << " &&" << shell_words({run_binary()})
         << shell_words(checker.arguments(finding.shrunk, finding.shrunk.listener.empty() ? 0 : 1))
         << "\n";
    // The report of the run that failed, also when the rerun did not.
    if (!report.empty()) what << "\nthe report of the failing run:\n" << report;
    write_text(directory + "/finding.txt", what.str());
    // The script changes to its own directory first, so it works from anywhere and after the
    // directory is moved. CHAIN_FUZZ in the environment replaces the program path built in at
    // compile time. Its work goes to a subdirectory, apart from the files saved here.
    write_text(directory + "/rerun.sh",
               "#!/bin/sh\n# Reruns the case under the fuzzer's oracle; see finding.txt.\ncd "
               "\"$(dirname \"$0\")\" && "
               "exec \"${CHAIN_FUZZ:-" CHAIN_FUZZ_PROGRAM
               "}\" --case case.txt --work \"$PWD/rerun\"\n");
    // The add option keeps the read and write bits the file was created with.
    fs::permissions(directory + "/rerun.sh",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    finding.directory = directory;
    return directory;
}

SessionReport run_session(const StepTable& table, const CaseChecker& checker,
                          const SessionOptions& options,
                          const std::vector<std::pair<std::string, Case>>& given) {
    SessionReport report;
    std::mutex mutex;
    // Numbers the given cases first and the drawn ones after them. The atomic increment hands each
    // index to one worker only.
    std::atomic<int> nextIndex{0};
    // Maps a finding's kind to its index in report.findings. An index stays valid while other
    // workers append, where a reference could be left dangling.
    std::map<std::string, size_t> bySignature;
    const auto started = std::chrono::steady_clock::now();
    auto elapsedMinutes = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
               60.0;
    };
    auto work = [&](int worker) {
        for (;;) {
            int index = nextIndex++;
            bool drawn = index >= static_cast<int>(given.size());
            if (drawn) {
                int k = index - static_cast<int>(given.size());
                // Both limits apply to drawn cases only, and the given ones run regardless.
                // Whichever limit is reached first stops the drawing; with neither set, just the
                // given cases run. Time is checked before a case starts, so a running case or
                // shrink may finish after it.
                if (options.count > 0 && k >= options.count) return;
                if (options.minutes > 0 && elapsedMinutes() >= options.minutes) return;
                if (options.count <= 0 && options.minutes <= 0) return;
            }
            std::string name;
            Case c;
            if (!drawn) {
                name = given[static_cast<size_t>(index)].first;
                c = given[static_cast<size_t>(index)].second;
            } else {
                // The seed depends on the index alone, not on the worker: with 3 given cases and a
                // first seed of 100, index 4 draws seed 101 however many jobs run.
                uint64_t seed = options.firstSeed +
                                static_cast<uint64_t>(index - static_cast<int>(given.size()));
                name = "seed " + std::to_string(seed);
                c.seed = seed;
            }
            // One directory per worker, reused from case to case, so that parallel checks do not
            // write over each other.
            std::string directory = options.workRoot + "/worker" + std::to_string(worker);
            Verdict verdict =
                drawn ? drawn_and_checked(checker, table, options.generator, c, directory)
                      : checked(checker, c, directory);
            {
                // Taken only after the check, so the slow part runs in parallel.
                std::lock_guard<std::mutex> lock(mutex);
                ++report.cases;
                for (const std::string& step : c.stepNames()) ++report.steps[step];
                ++report.sources[source_kind(c)];
                report.ended0 += verdict.status == 0 ? 1 : 0;
                report.compared += verdict.compared ? 1 : 0;
                report.replayed += verdict.replayed ? 1 : 0;
            }
            if (!verdict.found()) continue;
            {
                std::lock_guard<std::mutex> lock(mutex);
                auto known = bySignature.find(kind_of_finding(verdict));
                if (known != bySignature.end()) {
                    ++report.findings[known->second].repeats;
                    continue;
                }
                // Entered before the shrinking starts, so another worker that meets the same kind
                // meanwhile counts a repeat and does not shrink it too.
                bySignature[kind_of_finding(verdict)] = report.findings.size();
                // Until it is shrunk, the case stands as both original and shrunk. A fuzzer
                // failure stays this way, with no directory.
                report.findings.push_back({name, c, c, verdict, "", 0});
                // The fuzzer's own failure is told as it is.
                if (verdict.phase == "fuzzer") continue;
            }
            std::string shrinkDirectory = directory + "-shrink";
            Shrunk shrunk = shrink(
                c, verdict,
                [&](const Case& candidate) { return checked(checker, candidate, shrinkDirectory); },
                options.shrinkBudget, table);
            SessionFinding finding;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Works on a copy, because shrinking and writing run without the lock while other
                // workers may change the list.
                finding = report.findings[bySignature[kind_of_finding(verdict)]];
            }
            finding.shrunk = shrunk.smallest;
            finding.verdict = shrunk.verdict;
            write_finding(finding, options.findingsRoot, checker);
            std::lock_guard<std::mutex> lock(mutex);
            // Looked up by the first verdict, under which the kind was entered; the shrunk verdict
            // may read differently.
            SessionFinding& kept = report.findings[bySignature[kind_of_finding(verdict)]];
            // Repeats may have grown since the copy was made, so the current count is carried over
            // before the entry is replaced.
            finding.repeats = kept.repeats;
            kept = finding;
        }
    };
    std::vector<std::thread> workers;
    // At least one worker runs, even with jobs at 0 or below.
    for (int j = 0; j < std::max(1, options.jobs); ++j) workers.emplace_back(work, j);
    for (std::thread& worker : workers) worker.join();
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::error_code ignored;
    // Only after the join, as workers use these directories until they end. Findings remain
    // because they were written under findingsRoot, which must therefore not lie inside workRoot.
    fs::remove_all(options.workRoot, ignored);
    return report;
}

}  // namespace chain_fuzz
