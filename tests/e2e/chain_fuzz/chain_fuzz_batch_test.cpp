// The chain fuzzer's batch for CI: the corpus of mended findings first, then
// cases drawn from a fixed list of seeds, against the `run` of this build
// (under the build's sanitizer). Each finding is shrunk and written under
// the test's scratch directory; the test lists them.
//   CHAIN_FUZZ_BATCH_FIRST_SEED, CHAIN_FUZZ_BATCH_COUNT, CHAIN_FUZZ_BATCH_MIN_STAGES
// come from the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "case_check.h"
#include "fuzz_session.h"

using namespace chain_fuzz;

TEST(ChainFuzz, CorpusAndSeededBatchPassTheOracle) {
    // A table or corpus file that cannot be read is told by name.
    std::unique_ptr<StepTable> loaded;
    try {
        loaded = std::make_unique<StepTable>(tree_step_lists());
    } catch (const std::string& text) {
        FAIL() << text;
    }
    const StepTable& table = *loaded;
    CaseChecker checker(table, build_check_settings());
    SessionOptions options;
    options.firstSeed = CHAIN_FUZZ_BATCH_FIRST_SEED;
    options.count = CHAIN_FUZZ_BATCH_COUNT;
    options.generator.minStages = CHAIN_FUZZ_BATCH_MIN_STAGES;
    options.jobs = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const std::string scratch = std::filesystem::absolute(testing::TempDir()).string();
    options.workRoot = scratch + "/work";
    options.findingsRoot = scratch + "/findings";
    std::filesystem::remove_all(options.findingsRoot);
    std::vector<std::pair<std::string, Case>> corpus;
    try {
        if (CHAIN_FUZZ_BATCH_MIN_STAGES <= 1) corpus = read_corpus(CHAIN_FUZZ_CORPUS);
    } catch (const std::string& text) {
        FAIL() << text;
    }

    SessionReport report = run_session(table, checker, options, corpus);
    std::cout << report.summary(table);
    EXPECT_EQ(report.cases, static_cast<int>(corpus.size()) + options.count);
    for (const SessionFinding& finding : report.findings) {
        ADD_FAILURE() << finding.name << ": " << finding.verdict.signature() << ": "
                      << finding.verdict.finding.detail << "\n  shrunk, rerun with "
                      << finding.directory << "/rerun.sh";
    }
    // A batch of a few hundred reaches every step.
    if (CHAIN_FUZZ_BATCH_MIN_STAGES <= 1 && options.count >= 300) {
        std::vector<std::string> unreached = report.unreached(table, options.generator);
        EXPECT_TRUE(unreached.empty())
            << "steps no case of the batch reached: " << unreached.front();
    }
}
