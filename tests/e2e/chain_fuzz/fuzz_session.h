#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "case_check.h"
#include "chain_case.h"
#include "generator.h"
#include "step_table.h"

// A batch of cases on several threads: the given cases first (the corpus),
// then cases drawn from consecutive seeds until the count or the time is
// spent. The first case of each signature that fails is shrunk and written
// as a directory of its own (case.txt, the configuration and inputs,
// finding.txt, rerun.sh).
namespace chain_fuzz {

struct SessionOptions {
    uint64_t firstSeed = 1;
    int count = 0;       // drawn cases; 0 with `minutes` set: until the time is up
    double minutes = 0;  // 0: no time limit
    int jobs = 4;
    GeneratorOptions generator;
    std::string workRoot;      // absolute; each case runs in a directory under it
    std::string findingsRoot;  // absolute; findings are written under it
    int shrinkBudget = 200;    // runs of `run` per shrunk finding
};

struct SessionFinding {
    std::string name;  // the corpus file or "seed N"
    Case original;
    Case shrunk;
    Verdict verdict;  // of the shrunk case
    std::string directory;
    int repeats = 0;  // further cases with the same signature
};

struct SessionReport {
    int cases = 0;
    double seconds = 0;
    std::vector<SessionFinding> findings;
    std::map<std::string, int> steps;    // cases per step
    std::map<std::string, int> sources;  // cases per source and input kind
    int ended0 = 0;                      // runs that ended with status 0
    int compared = 0;  // cases compared with their chain without pass-through steps
    int replayed = 0;  // cases whose -out was replayed
    // Chains per minute, the shares and the steps no case reached.
    std::string summary(const StepTable& table) const;
    // The steps that can be drawn and that no case reached.
    std::vector<std::string> unreached(const StepTable& table,
                                       const GeneratorOptions& options) const;
};

// `given`: cases to run first, each with its name.
SessionReport run_session(const StepTable& table, const CaseChecker& checker,
                          const SessionOptions& options,
                          const std::vector<std::pair<std::string, Case>>& given);

// The corpus: every "*.case" file of the directory, by file name.
std::vector<std::pair<std::string, Case>> read_corpus(const std::string& directory);

// Writes the finding's directory under `root` and returns its path.
std::string write_finding(SessionFinding& finding, const std::string& root,
                          const CaseChecker& checker);

}  // namespace chain_fuzz
