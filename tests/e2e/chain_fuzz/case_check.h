#pragma once

#include <string>

#include "chain_case.h"
#include "oracle.h"
#include "step_table.h"

// Runs one case and applies the oracle: the prerun that records its input,
// the run of its configuration (which must end 0 when the table says every
// step takes what it is given), the refusal it expects, the recordings its
// filesavers made, the chain without its pass-through steps (same data items,
// same order along one path), and a replay of -out. The first finding ends
// the case.
namespace chain_fuzz {

struct Verdict {
    std::string phase;  // "prerun", "run", "refusal", "saved", "reference", "replay"
    Finding finding;
    int runs = 0;  // runs of `run` it took
    // What the case got to: its run's status, and whether the run was
    // compared with its reference and replayed.
    int status = -1;
    bool clean = false;  // the table says it must run clean
    bool compared = false;
    bool replayed = false;
    bool found() const { return finding.found(); }
    // What a shrunk case must still show: the phase and the check.
    std::string signature() const { return phase + "/" + finding.check; }
};

struct CheckSettings {
    // The watchdog: base seconds per run, plus seconds per million pixels
    // that pass a step (frames x pixels x steps).
    int baseSeconds = 30;
    double secondsPerMegapixel = 1.0;
};

// The settings for the build's sanitizer (CHAIN_FUZZ_SANITIZE).
CheckSettings build_check_settings();

class CaseChecker {
public:
    CaseChecker(const StepTable& table, CheckSettings settings)
        : table(table), settings(settings) {}

    // Runs the case in `directory` (made empty first; absolute).
    Verdict check(const Case& c, const std::string& directory) const;

    // The command line of the case's run, as it is started in its directory.
    std::vector<std::string> arguments(const Case& c, int port) const;

private:
    int timeoutFor(const Case& c) const;

    const StepTable& table;
    CheckSettings settings;
};

}  // namespace chain_fuzz
