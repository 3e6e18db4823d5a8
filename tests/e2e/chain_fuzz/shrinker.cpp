#include "shrinker.h"

#include <algorithm>

namespace chain_fuzz {

namespace {

// The links of the stages as stage indexes: next (the last stage: its own
// count, past the end) and next1 (-1 without).
struct Links {
    std::vector<int> next, second;
};

Links links_of(const std::vector<Stage>& stages) {
    Links links;
    const int count = static_cast<int>(stages.size());
    for (int k = 0; k < count; ++k) {
        links.next.push_back(k + 1 < count ? stages[k].nextIndex(k) : count);
        links.second.push_back(stages[k].hasNext1 ? stages[k].next1Index(k) : -1);
    }
    return links;
}

// Writes the links back as offsets; false when they do not make a plan the
// runner takes (a link backwards or past the last stage, a stage no one feeds).
bool apply_links(std::vector<Stage>& stages, const Links& links) {
    const int count = static_cast<int>(stages.size());
    std::vector<int> inputs(count, 0);
    for (int k = 0; k < count; ++k) {
        int target = k + 1 < count ? links.next[k] : count;
        if (k + 1 < count && (target <= k || target >= count)) return false;
        if (k + 1 < count) ++inputs[target];
        int second = links.second[k];
        if (second >= 0 && (second <= k || second >= count)) return false;
        if (second >= 0) ++inputs[second];
        stages[k].next = k + 1 < count ? target - (k + 1) : 0;
        stages[k].hasNext1 = second >= 0;
        stages[k].next1 = second >= 0 ? second - (k + 1) : 0;
    }
    for (int k = 1; k < count; ++k) {
        if (inputs[k] == 0) return false;
        if (inputs[k] > 1 && stages[k].head == "declare") stages[k].head = "merge";
    }
    return true;
}

// Takes stage k out of the stages and their links, renumbering the later
// ones; a next1 that comes to lead where next does is dropped.
bool erase_stage(Case& c, Links& links, int k) {
    links.next.erase(links.next.begin() + k);
    links.second.erase(links.second.begin() + k);
    c.stages.erase(c.stages.begin() + k);
    for (size_t j = 0; j < c.stages.size(); ++j) {
        for (int* index : {&links.next[j], &links.second[j]}) {
            if (*index > k) --*index;
        }
        if (links.second[j] == links.next[j]) links.second[j] = -1;
    }
    return apply_links(c.stages, links);
}

// The case without stage k (k >= 1): what led to it leads where it led.
bool remove_stage(Case& c, int k) {
    Links links = links_of(c.stages);
    const int count = static_cast<int>(c.stages.size());
    // Without the last stage, the one before it becomes the last.
    const int onward = k + 1 < count ? links.next[k] : k - 1;
    for (int j = 0; j < count; ++j) {
        if (j == k) continue;
        if (links.next[j] == k) links.next[j] = onward;
        if (links.second[j] == k) links.second[j] = -1;
    }
    return erase_stage(c, links, k);
}

// Stage k folded into the stage before it, when that stage feeds only k and
// k has no other input: its steps and links move there.
bool fold_stage(Case& c, int k) {
    Links links = links_of(c.stages);
    const int feeder = k - 1;
    if (links.next[feeder] != k || links.second[feeder] >= 0) return false;
    for (int j = 0; j < static_cast<int>(c.stages.size()); ++j) {
        if (j != feeder && (links.next[j] == k || links.second[j] == k)) return false;
    }
    Stage& into = c.stages[static_cast<size_t>(feeder)];
    const Stage& from = c.stages[static_cast<size_t>(k)];
    into.steps.insert(into.steps.end(), from.steps.begin(), from.steps.end());
    links.next[feeder] = links.next[k];
    links.second[feeder] = links.second[k];
    return erase_stage(c, links, k);
}

// Whether a step of the case reads the key without a default.
bool required(const Case& c, const StepTable& table, const std::string& name) {
    for (const std::string& step : c.stepNames()) {
        const StepRule* rule = table.find(step);
        if (rule == nullptr) continue;
        for (const KeySpec& key : rule->keys) {
            if (key.name == name && !key.optional) return true;
        }
    }
    return false;
}

void fit_frames(Case& c) {
    if (c.changeAt >= c.frames) c.changeAt = -1;
    c.damageFile = c.frames > 0 ? c.damageFile % c.frames : 0;
}

// Whether any step of the case reads the key.
bool read_by_a_step(const Case& c, const StepTable& table, const std::string& name) {
    for (const std::string& step : c.stepNames()) {
        const StepRule* rule = table.find(step);
        if (rule == nullptr) continue;
        for (const KeySpec& key : rule->keys) {
            if (key.name == name) return true;
        }
    }
    return false;
}

// A candidate without what no step of it uses any more; false when it lost
// the step whose refusal it expects.
bool tidy(Case& c, const StepTable& table) {
    if (!c.refusedKey.empty() && !read_by_a_step(c, table, c.refusedKey)) return false;
    bool listens = false, exports = false;
    for (const std::string& step : c.stepNames()) {
        const StepRule* rule = table.find(step);
        if (rule == nullptr) continue;
        listens = listens || rule->listener;
        exports = exports || !rule->exports.empty();
    }
    for (Stage& stage : c.stages) {
        if (stage.head == "declare" && stage.steps.empty()) stage.head = "merge";
    }
    if (!listens) c.listener.clear();
    if (!exports) c.exportName.clear();
    for (auto key = c.keys.begin(); key != c.keys.end();) {
        key = read_by_a_step(c, table, key->first) ? std::next(key) : c.keys.erase(key);
    }
    return true;
}

}  // namespace

int step_count(const Case& c) {
    int count = 0;
    for (const Stage& stage : c.stages) count += static_cast<int>(stage.steps.size());
    return count;
}

std::vector<Case> shrink_candidates(const Case& c, const StepTable& table) {
    std::vector<Case> found;
    const int stages = static_cast<int>(c.stages.size());
    for (int k = stages - 1; k >= 1; --k) {
        Case fewer = c;
        if (remove_stage(fewer, k)) found.push_back(fewer);
        Case folded = c;
        if (fold_stage(folded, k)) found.push_back(folded);
    }
    for (int k = 0; k < stages; ++k) {
        if (!c.stages[k].hasNext1) continue;
        Case single = c;
        Links links = links_of(single.stages);
        links.second[k] = -1;
        if (apply_links(single.stages, links)) found.push_back(single);
    }
    for (int k = 0; k < stages; ++k) {
        const std::vector<std::string>& steps = c.stages[k].steps;
        for (int i = static_cast<int>(steps.size()) - 1; i >= (k == 0 ? 1 : 0); --i) {
            Case fewer = c;
            fewer.stages[k].steps.erase(fewer.stages[k].steps.begin() + i);
            found.push_back(fewer);
        }
    }
    for (int i = static_cast<int>(c.prerun.size()) - 1; i >= 1; --i) {
        Case fewer = c;
        fewer.prerun.erase(fewer.prerun.begin() + i);
        found.push_back(fewer);
    }
    // A recording of the prerun's kind written directly; items whose frames
    // a step removed are no kind the inputs write.
    if (!c.prerun.empty() && c.recordKind != Kind::None) {
        Case direct = c;
        direct.prerun.clear();
        found.push_back(direct);
    }
    if (c.frames > 1) {
        for (int frames : {1, c.frames / 2, c.frames - 1}) {
            Case fewer = c;
            fewer.frames = std::max(1, frames);
            fit_frames(fewer);
            found.push_back(fewer);
        }
    }
    if (!c.damage.empty()) {
        Case whole = c;
        whole.damage.clear();
        found.push_back(whole);
    }
    if (c.changeAt >= 0) {
        Case steady = c;
        steady.changeAt = -1;
        found.push_back(steady);
    }
    if (c.listener == "close") {
        Case reading = c;
        reading.listener = "read";
        found.push_back(reading);
    }
    for (int k = 1; k < stages; ++k) {
        if (c.stages[k].head != "merge") {
            Case merged = c;
            merged.stages[k].head = "merge";
            merged.stages[k].declareFormat = false;
            found.push_back(merged);
        }
    }
    for (const auto& key : c.keys) {
        if (key.first == c.refusedKey || required(c, table, key.first)) continue;
        Case fewer = c;
        fewer.keys.erase(key.first);
        found.push_back(fewer);
    }
    for (auto [width, height] : {std::pair<int, int>{c.width / 2, c.height / 2},
                                 {c.width / 2, c.height},
                                 {c.width, c.height / 2},
                                 {c.width - 1, c.height},
                                 {c.width, c.height - 1}}) {
        if (width < 1 || height < 1 || (width == c.width && height == c.height)) continue;
        Case smaller = c;
        smaller.width = width;
        smaller.height = height;
        found.push_back(smaller);
    }
    std::vector<Case> tidied;
    for (Case& candidate : found) {
        if (tidy(candidate, table)) tidied.push_back(candidate);
    }
    return tidied;
}

Shrunk shrink(const Case& failing, const Verdict& verdict,
              const std::function<Verdict(const Case&)>& check, int budget,
              const StepTable& table) {
    Shrunk result{failing, verdict, 0};
    bool smaller = true;
    while (smaller && result.runs < budget) {
        smaller = false;
        for (const Case& candidate : shrink_candidates(result.smallest, table)) {
            if (result.runs >= budget) break;
            Verdict again = check(candidate);
            result.runs += std::max(1, again.runs);
            if (again.found() && again.signature() == verdict.signature()) {
                result.smallest = candidate;
                result.verdict = again;
                smaller = true;
                break;
            }
        }
    }
    return result;
}

}  // namespace chain_fuzz
