/*
 * Drives one generated case through a series of child runs in its own directory and judges what
 * they leave there. Every run passes through the local helper `judged`, which applies the general
 * oracle; the more specific checks follow only when that finds nothing. The order matters, because
 * later steps read files of earlier ones: the main run may need the prerun's input.rec, and the
 * replay reads the main run's out.rec. The helpers at the top decide how much may be expected,
 * namely which steps a reference chain can leave out and how strictly two streams must agree.
 */
#include "case_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "case_inputs.h"
#include "chain_model.h"
#include "recording.h"
#include "run_process.h"
#include "tcp_peer.h"

namespace chain_fuzz {

namespace {

namespace fs = std::filesystem;

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::string("chain_fuzz: cannot write " + path);
}

// Asks `allowed` about the flow of each plain step. Names that the table does not know and entries
// with another role are passed over, so they cannot make the answer false.
bool every_flow(const Case& c, const StepTable& table, bool (*allowed)(StepRule::Flow)) {
    for (const std::string& name : c.stepNames()) {
        const StepRule* rule = table.find(name);
        if (rule != nullptr && rule->role == StepRule::Role::Step && !allowed(rule->flow))
            return false;
    }
    return true;
}

// The steps of one path through the stages, source first, without heads.
std::vector<std::string> path_steps(const Case& c, const std::vector<int>& path) {
    std::vector<std::string> steps;
    for (int stage : path) {
        for (const std::string& step : c.stages[static_cast<size_t>(stage)].steps)
            steps.push_back(step);
    }
    return steps;
}

// Leaves out the steps whose flow is Pass. The first entry stays whatever its rule says, because
// it is the source of the path, and so does a name unknown to the table.
std::vector<std::string> without_pass_steps(const std::vector<std::string>& steps,
                                            const StepTable& table) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < steps.size(); ++i) {
        const StepRule* rule = table.find(steps[i]);
        bool pass = i > 0 && rule != nullptr && rule->role == StepRule::Role::Step &&
                    rule->flow == StepRule::Flow::Pass;
        if (!pass) kept.push_back(steps[i]);
    }
    return kept;
}

std::string sanitizer() { return CHAIN_FUZZ_SANITIZE; }

// Along one path the chain passes the items of its reference in order. Where
// stages join, the items of the paths interleave: the same items in another
// order, unless a step made from earlier frames sees them there, which then
// makes other items of them, as many.
Sameness sameness_of(const Case& c, const StepTable& table, size_t paths) {
    // A source that never writes its frames passes what the steps after it
    // gave back: as many items, made of other pixels.
    const StepRule* source = table.find(c.stages[0].steps[0]);
    if (source != nullptr && source->recycled) return Sameness::Counted;
    if (paths == 1) return Sameness::Ordered;
    const int count = static_cast<int>(c.stages.size());
    // Counts the links that enter each stage; the last stage has no "next" to count. If stage 0
    // links to 1 and 2 and stage 1 links to 2, the counts are 0, 1 and 2, so stage 2 is a join.
    std::vector<int> inputs(count, 0);
    std::vector<bool> joined(count, false);
    for (int k = 0; k < count; ++k) {
        const Stage& stage = c.stages[k];
        if (k + 1 < count) ++inputs[stage.nextIndex(k)];
        if (stage.hasNext1) ++inputs[stage.next1Index(k)];
    }
    // Spreads the joined mark in one forward pass: a stage has it when several links enter it or
    // when a marked stage feeds it. This needs links that lead to later stages, since a mark set
    // on an earlier one would come after its turn.
    for (int k = 0; k < count; ++k) {
        joined[k] = joined[k] || inputs[k] > 1;
        if (!joined[k]) continue;
        for (const std::string& step : c.stages[k].steps) {
            const StepRule* rule = table.find(step);
            if (rule != nullptr && rule->flow == StepRule::Flow::History) return Sameness::Counted;
        }
        const Stage& stage = c.stages[k];
        if (k + 1 < count) joined[stage.nextIndex(k)] = true;
        if (stage.hasNext1) joined[stage.next1Index(k)] = true;
    }
    return Sameness::Unordered;
}

}  // namespace

CheckSettings build_check_settings() {
    std::string used = sanitizer();
    // Each pair is the base seconds, then the seconds per megapixel. "thread" is tested first, so
    // a build that names both sanitizers gets the longer limits.
    if (used.find("thread") != std::string::npos) return {150, 30.0};
    if (used.find("address") != std::string::npos) return {90, 12.0};
    return {30, 3.0};
}

int CaseChecker::timeoutFor(const Case& c) const {
    size_t steps = 1;
    for (const Stage& stage : c.stages) steps += stage.steps.size() + 1;
    double megapixels = static_cast<double>(c.width) * c.height * (c.frames + 1) * steps / 1e6;
    return settings.baseSeconds + static_cast<int>(settings.secondsPerMegapixel * megapixels);
}

std::vector<std::string> CaseChecker::arguments(const Case& c, int port) const {
    std::vector<std::string> words = {"-c", "config.txt", "-out", "out.rec"};
    if (!c.exportName.empty()) {
        words.push_back("-export");
        words.push_back(c.exportName);
    }
    // A port of 0 stands for a case without a listener and leaves the option out.
    if (port > 0) {
        words.push_back("-port");
        words.push_back(std::to_string(port));
    }
    return words;
}

Verdict CaseChecker::check(const Case& c, const std::string& directory) const {
    Verdict verdict;
    std::error_code ignored;
    // An error while removing is dropped, but create_directories is called without an error code
    // and throws when the directory cannot be made.
    fs::remove_all(directory, ignored);
    fs::create_directories(directory);
    write_inputs(c, directory);
    const int timeout = timeoutFor(c);
    bool inputMade = true;
    // Overwrites the phase and the finding on each call. A caller must therefore return as soon as
    // it gives true, or the next run would replace what was found.
    auto judged = [&](const char* phase, const RunOutcome& run, const Recording& out) {
        ++verdict.runs;
        verdict.phase = phase;
        verdict.finding = judge_run(run, out);
        return verdict.found();
    };

    if (!c.prerun.empty()) {
        // The prerun is the same case with another input and a single stage made of the prerun
        // steps. Its -out is the input.rec that the main run then reads.
        Case earlier = c;
        earlier.input = c.prerunInput;
        Stage stage;
        stage.steps = c.prerun;
        write_text(directory + "/prerun.txt", configuration(earlier, table, {stage}));
        RunOutcome run =
            run_program(directory, "prerun", {"-c", "prerun.txt", "-out", "input.rec"}, timeout);
        if (judged("prerun", run, read_recording(directory + "/input.rec"))) return verdict;
        // Without its input the case still runs, but expects nothing more.
        inputMade = run.status == 0;
        // With a prerun, write_inputs leaves the damage undone, because input.rec exists only from
        // here on.
        damage_input(c, directory);
    }

    write_text(directory + "/config.txt", configuration(c, table));
    RunOutcome main;
    {
        // The scope destroys the peer as soon as the run has ended. A listener of "close" selects
        // the closing mode, and any other text that is not empty the reading one.
        std::unique_ptr<TcpPeer> peer;
        if (!c.listener.empty()) {
            peer = std::make_unique<TcpPeer>(c.listener == "close" ? TcpPeer::Mode::Close
                                                                   : TcpPeer::Mode::Read);
        }
        main = run_program(directory, "run", arguments(c, peer ? peer->port() : 0), timeout);
    }
    Recording out = read_recording(directory + "/out.rec");
    if (judged("run", main, out)) return verdict;
    // Set only after the general check has passed, so a verdict that ends earlier keeps the status
    // -1.
    verdict.status = main.status;
    verdict.clean = unclean_reason(c, table).empty();
    // A failed run counts as a finding only when the table foresees no reason for it and the input
    // was really made; otherwise the failure may be the right answer.
    if (verdict.clean && inputMade && main.status != 0) {
        const std::vector<std::string> failures = failure_lines(main);
        verdict.finding = {"clean",
                           "the run failed though every step takes its stream: " +
                               (failures.empty() ? std::string("(no line)") : failures.front())};
        return verdict;
    }

    if (!c.refusedKey.empty() && inputMade) {
        verdict.phase = "refusal";
        verdict.finding = judge_refusal(main, c.refusedKey);
        if (verdict.found()) return verdict;
    }

    // The file of a filesaver, when only one step writes it.
    int savers = 0;
    for (const Stage& stage : c.stages)
        savers += static_cast<int>(std::count(stage.steps.begin(), stage.steps.end(), "filesaver"));
    auto saved = c.keys.find("save.name");
    // The value is typed text as in a configuration. For "string a.rec" the prefix is matched at
    // position 0, and substr(7) skips its seven characters to leave a.rec.
    if (saved != c.keys.end() && saved->second.rfind("string ", 0) == 0 && savers == 1) {
        const std::string name = saved->second.substr(7);
        Recording recorded = read_recording(directory + "/" + name);
        verdict.phase = "saved";
        // A file that does not exist is not reported here; this finding is for one that exists but
        // is not whole.
        if (recorded.exists && !recorded.whole) {
            verdict.finding = {"record", name + ": " + recorded.problem};
            return verdict;
        }
        verdict.finding = judge_frames(recorded);
        if (verdict.found()) return verdict;
    }

    // The chain without its pass-through steps passes the same data items.
    // A stream without frames has headers without a format, which steps
    // that take any format mark 1004: the steps behind them are not set up.
    const bool framed = has_frame(source_state(c, table, c.stages[0].steps[0]).kind);
    // The lambda captures nothing, so it converts to the plain function pointer that every_flow
    // takes. A step with the flow Alter rules the comparison out, because it may change the items
    // that both chains should share.
    const bool comparable = main.status == 0 && framed && mixed_stage(c, table).empty() &&
                            every_flow(c, table, [](StepRule::Flow f) {
                                return f != StepRule::Flow::Alter;
                            });
    if (comparable) {
        std::vector<std::vector<int>> paths = stage_paths(c.stages);
        std::vector<RecordSummary> expected;
        // A single stage without pass-through steps would be its own reference, so the extra run
        // is made only when something differs.
        bool differs = paths.size() > 1 || c.multiStage();
        std::vector<std::vector<std::string>> references;
        for (const std::vector<int>& path : paths) {
            std::vector<std::string> steps = without_pass_steps(path_steps(c, path), table);
            if (steps.size() != path_steps(c, path).size()) differs = true;
            references.push_back(steps);
        }
        if (differs) {
            // Paths that reduce to the same steps share one run. Its records are still appended
            // once per path, as the main chain delivers the items of each path: two equal paths of
            // 4 records give 8 expected ones.
            std::map<std::vector<std::string>, std::vector<RecordSummary>> made;
            for (const std::vector<std::string>& steps : references) {
                if (made.count(steps) == 0) {
                    Stage stage;
                    stage.steps = steps;
                    write_text(directory + "/reference.txt", configuration(c, table, {stage}));
                    // Built by hand rather than by arguments(), whose -out would overwrite the
                    // out.rec that the replay still needs. No peer is listening any more, so there
                    // is no -port either.
                    std::vector<std::string> words = {"-c", "reference.txt", "-out",
                                                      "reference.rec"};
                    if (!c.exportName.empty()) words.insert(words.end(), {"-export", c.exportName});
                    RunOutcome run = run_program(directory, "reference", words, timeout);
                    Recording reference = read_recording(directory + "/reference.rec");
                    if (judged("reference", run, reference)) return verdict;
                    if (run.status != 0) {
                        verdict.finding = {
                            "status",
                            "the chain without its pass-through steps failed where the "
                            "chain did not"};
                        return verdict;
                    }
                    // Kept in memory because the next list of steps overwrites reference.rec.
                    made[steps] = reference.records;
                }
                const std::vector<RecordSummary>& records = made[steps];
                expected.insert(expected.end(), records.begin(), records.end());
            }
            verdict.phase = "reference";
            verdict.compared = true;
            verdict.finding =
                compare_data(out.records, expected, sameness_of(c, table, paths.size()));
            if (verdict.found()) return verdict;
        }
    }

    // A replay of -out gives its records again.
    const bool startsWithHeader =
        !out.records.empty() && (out.records[0].type == 1001 || out.records[0].type == 1004);
    // Only a recording with a leading header and an end record is replayed.
    if (out.count(1003) > 0 && startsWithHeader) {
        // The parity of the seed picks the replaying step, so both get used across seeds while the
        // same seed repeats the same choice.
        const char* replayer = c.seed % 2 == 0 ? "readd" : "read";
        write_text(directory + "/replay.txt",
                   "{\n  int eventType = 1\n  struct stageBulder {\n    struct preload[] { { "
                   "\"libpixworks.so\" } }\n"
                   "    string use = steps\n    struct steps[] { { " +
                       std::string(replayer) +
                       " } }\n  }\n  struct load { string name = \"out.rec\" }\n}\n");
        RunOutcome run =
            run_program(directory, "replay", {"-c", "replay.txt", "-out", "replay.rec"}, timeout);
        Recording replayed = read_recording(directory + "/replay.rec");
        verdict.replayed = true;
        if (judged("replay", run, replayed)) return verdict;
        // The replay is judged as a run in any case, but compared with the original only where
        // replay_must_match allows it for this recording and status.
        if (replay_must_match(out, main.status)) verdict.finding = compare_replay(out, replayed);
        if (verdict.found()) return verdict;
    }
    // Without a finding the phase is emptied, or it would still name the last check made.
    verdict.phase.clear();
    return verdict;
}

}  // namespace chain_fuzz
