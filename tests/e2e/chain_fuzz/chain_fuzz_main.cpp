// The chain fuzzer's command: draws cases from a seed and runs them under
// the oracle for a time or a count, or reruns given cases.
//   chain_fuzz [--seed S] [--minutes M | --count N] [--jobs J] [--stages K]
//              [--out DIR] [--work DIR] [--corpus DIR] [--no-gpu]
//   chain_fuzz --case FILE [--work DIR]
//   chain_fuzz --show --seed S      (prints the case the seed draws)
//   chain_fuzz --dump FILE          (lists the records of an item file)
// Exit status 0 without a finding, 1 with one, 2 for an unusable command line.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "case_check.h"
#include "fuzz_session.h"
#include "recording.h"
#include "run_process.h"
#include "shrinker.h"

using namespace chain_fuzz;

namespace {

// Returns the status as well as printing, so that main can leave with "return usage(...)". Status
// 2 keeps a bad command line apart from a finding.
int usage(const std::string& why) {
    std::cerr << "chain_fuzz: " << why << "\n"
              << "usage: chain_fuzz [--seed S] [--minutes M | --count N] [--jobs J] [--stages K] "
                 "[--out DIR]\n"
              << "                  [--work DIR] [--corpus DIR] [--no-gpu]\n"
              << "       chain_fuzz --case FILE [--work DIR]\n";
    return 2;
}

// Fixes the path against the current directory now. The normalizing works on the text alone, so
// the directory need not exist yet.
std::string absolute(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
    SessionOptions options;
    // Draws a different start for each session from the clock, reduced to 0 to 1000000006 to stay
    // short enough to retype. It is printed at the start of a session, so the same cases can be
    // drawn again with --seed.
    options.firstSeed =
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
        1000000007ull;
    // hardware_concurrency may return 0 when the number is unknown; one job is the least.
    options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    options.findingsRoot = absolute("chain_fuzz_findings");
    // The process id keeps sessions started side by side in one directory out of each other's work
    // files.
    options.workRoot = absolute("chain_fuzz_work." + std::to_string(getpid()));
    std::string caseFile, corpus;
    bool show = false;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // Moves the loop's own `i` on, so the value is not read as the next option. It must be
        // called at most once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::string(word + " needs a value");
            return argv[++i];
        };
        try {
            if (word == "--seed") {
                options.firstSeed = std::stoull(value());
            } else if (word == "--minutes") {
                options.minutes = std::stod(value());
            } else if (word == "--count") {
                options.count = std::stoi(value());
            } else if (word == "--jobs") {
                options.jobs = std::stoi(value());
            } else if (word == "--stages") {
                options.generator.minStages = std::stoi(value());
            } else if (word == "--out") {
                options.findingsRoot = absolute(value());
            } else if (word == "--work") {
                options.workRoot = absolute(value());
            } else if (word == "--corpus") {
                corpus = value();
            } else if (word == "--case") {
                caseFile = value();
            } else if (word == "--dump") {
                dump = value();
            } else if (word == "--show") {
                show = true;
            } else if (word == "--no-gpu") {
                options.generator.gpu = false;
            } else {
                return usage("unknown option " + word);
            }
        } catch (const std::string& text) {
            // Takes the missing value thrown above. The number parsers throw std::invalid_argument
            // or std::out_of_range instead, which the next handler turns into its own message.
            return usage(text);
        } catch (const std::exception&) {
            return usage("the value of " + word + " is no number");
        }
    }
    try {
        // Loaded before a mode is chosen, so every mode needs step lists that can be read. Of
        // several modes given together, --dump wins over --show, and --show over --case.
        StepTable table(tree_step_lists());
        CaseChecker checker(table, build_check_settings());
        if (!dump.empty()) {
            std::cout << listing(read_recording(dump));
            return 0;
        }
        if (show) {
            // The generator options count as well as the seed: to see the case a session drew,
            // repeat its --stages and --no-gpu.
            std::cout << write_case(generate_case(options.firstSeed, table, options.generator));
            return 0;
        }
        if (!caseFile.empty()) {
            Case c = read_case(file_bytes(caseFile));
            Verdict verdict = checker.check(c, options.workRoot);
            // Prints the case as it was understood, not the bytes of the file; comment lines are
            // gone.
            std::cout << write_case(c);
            if (!verdict.found()) {
                std::cout << "chain_fuzz: no finding (" << verdict.runs
                          << " runs); the runs are in " << options.workRoot << "\n";
                return 0;
            }
            std::cout << "chain_fuzz: " << verdict.signature() << ": " << verdict.finding.detail
                      << "\n"
                      << "the runs are in " << options.workRoot << "\n";
            return 1;
        }
        // Without a limit from either option the session would have no end set, so it gets 100
        // cases.
        if (options.count <= 0 && options.minutes <= 0) options.count = 100;
        std::vector<std::pair<std::string, Case>> given;
        if (!corpus.empty()) given = read_corpus(corpus);
        // The line ends in std::endl, whose flush shows the seed before a long session starts,
        // even when the output goes to a pipe.
        std::cout << "chain_fuzz: seeds from " << options.firstSeed << ", " << options.jobs
                  << " jobs, "
                  << (options.minutes > 0 ? std::to_string(options.minutes) + " minutes"
                                          : std::to_string(options.count) + " chains")
                  << ", findings into " << options.findingsRoot << std::endl;
        SessionReport report = run_session(table, checker, options, given);
        std::cout << report.summary(table);
        return report.findings.empty() ? 0 : 1;
    } catch (const std::string& text) {
        // Errors here are thrown as std::string or as a string literal. Neither converts to the
        // other in a handler, so each needs its own.
        std::cerr << text << "\n";
        return 1;
    } catch (const char* text) {
        std::cerr << text << "\n";
        return 1;
    }
}
