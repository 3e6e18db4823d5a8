#include "chain_model.h"

#include <map>
#include <set>

namespace chain_fuzz {

StreamState source_state(const Case& c, const StepTable& table, const std::string& source) {
    StreamState state{Kind::None, Form::Handle, c.width, c.height, c.frames};
    const StepRule* rule = table.find(source);
    if (rule == nullptr || rule->role != StepRule::Role::Source) return state;
    if (rule->gives.rfind("rec@", 0) == 0) {
        if (!c.prerun.empty()) {
            Case earlier = c;
            earlier.input = c.prerunInput;
            earlier.prerun.clear();
            state = source_state(earlier, table, c.prerun[0]);
            state = after_steps(
                state, std::vector<std::string>(c.prerun.begin() + 1, c.prerun.end()), table, c);
        } else {
            state.kind = c.recordKind;
        }
        state.form = rule->gives == "rec@d" ? Form::Inline : Form::Handle;
        return state;
    }
    state.kind = Kind::U16;
    Kind kind;
    std::string name = rule->gives.substr(0, rule->gives.find('@'));
    if (kind_of(name, kind)) state.kind = kind;
    state.form = rule->gives.size() > 2 && rule->gives.back() == 'd' ? Form::Inline : Form::Handle;
    return state;
}

StreamState after_steps(StreamState state, const std::vector<std::string>& steps,
                        const StepTable& table, const Case& c) {
    for (const std::string& step : steps) {
        const StepRule* rule = table.find(step);
        if (rule == nullptr || rule->role != StepRule::Role::Step) continue;
        state = rule->after_step(state, c.keys);
    }
    return state;
}

std::vector<StreamState> stage_inputs(const Case& c, const StepTable& table,
                                      const std::vector<Stage>& stages) {
    const int count = static_cast<int>(stages.size());
    std::vector<StreamState> inputs(count);
    std::vector<bool> known(count, false);
    for (int k = 0; k < count; ++k) {
        const Stage& stage = stages[k];
        StreamState out;
        if (k == 0) {
            if (stage.steps.empty()) break;
            inputs[0] = source_state(c, table, stage.steps[0]);
            known[0] = true;
            out = after_steps(inputs[0],
                              std::vector<std::string>(stage.steps.begin() + 1, stage.steps.end()),
                              table, c);
        } else {
            out = after_steps(inputs[k], stage.steps, table, c);
        }
        for (int target : {stage.nextIndex(k), stage.hasNext1 ? stage.next1Index(k) : -1}) {
            if (target > k && target < count && !known[target]) {
                inputs[target] = out;
                known[target] = true;
            }
        }
    }
    return inputs;
}

namespace {

// The widest and highest frame a stream header may announce.
constexpr int kFrameLimit = 16384;

// The key of the rule whose value is refused at `state`; "" when none.
std::string refused_key(const StepRule& rule, const StreamState& state, const Case& c) {
    for (const KeySpec& key : rule.keys) {
        auto value = c.keys.find(key.name);
        // Absent, the step's own value must lie inside the bounds too.
        if (value == c.keys.end() && (key.absent.empty() || key.type != KeySpec::Type::Int))
            continue;
        const std::string typed =
            value != c.keys.end() ? value->second : "int " + key.absent;
        const std::string type = typed.substr(0, typed.find(' '));
        const bool wanted = (key.type == KeySpec::Type::Int && type == "int") ||
                            (key.type == KeySpec::Type::Float && type == "float") ||
                            (key.type == KeySpec::Type::String && type == "string");
        if (!wanted) {
            if (!key.lenient) return key.name;
            continue;
        }
        if (key.type != KeySpec::Type::Int || key.low.empty()) continue;
        long long number = std::stoll(value_text(typed));
        if (key.lowRefused && number < evaluate(key.low, state)) return key.name;
        if (key.highRefused && number > evaluate(key.high, state)) return key.name;
    }
    return "";
}

}  // namespace

namespace {

// Walks the steps of the case over the streams they take, calling
// visit(rule, stream, isSource) until it returns false.
template <class Visit>
void walk_steps(const Case& c, const StepTable& table, Visit visit) {
    std::vector<StreamState> inputs = stage_inputs(c, table, c.stages);
    for (size_t k = 0; k < c.stages.size(); ++k) {
        StreamState state = inputs[k];
        const std::vector<std::string>& steps = c.stages[k].steps;
        for (size_t i = 0; i < steps.size(); ++i) {
            const StepRule* rule = table.find(steps[i]);
            if (rule == nullptr) continue;
            if (k == 0 && i == 0) {
                StreamState before{Kind::None, Form::Handle, c.width, c.height, c.frames};
                if (!visit(*rule, before, true)) return;
                continue;
            }
            if (!visit(*rule, state, false)) return;
            if (rule->role == StepRule::Role::Step) state = rule->after_step(state, c.keys);
        }
    }
}

}  // namespace

std::string first_refused_key(const Case& c, const StepTable& table) {
    std::string found;
    walk_steps(c, table, [&](const StepRule& rule, const StreamState& state, bool) {
        found = refused_key(rule, state, c);
        return found.empty();
    });
    return found;
}

namespace {

// Whether the step is set up on `state` without failing, its keys aside.
bool sets_up(const StepRule& rule, const StreamState& state, bool isSource, const Case& c) {
    if (isSource) return !rule.device;
    // A step that refuses smaller frames does so at set-up.
    if (rule.role != StepRule::Role::Step || !rule.fits(state)) return false;
    if (has_frame(state.kind) &&
        (state.width < rule.minimumSide || state.height < rule.minimumSide))
        return false;
    // Frames beyond the limit are refused at set-up too.
    const StreamState after = rule.after_step(state, c.keys);
    return after.width <= kFrameLimit && after.height <= kFrameLimit;
}

// Whether every stage that declares its own frames, set up at the start
// beside the others, refuses nothing but the refused key.
bool declaring_stages_set_up(const Case& c, const StepTable& table) {
    const std::vector<StreamState> inputs = stage_inputs(c, table, c.stages);
    for (size_t k = 1; k < c.stages.size(); ++k) {
        if (c.stages[k].head != "declare") continue;
        StreamState state = inputs[k];
        for (const std::string& step : c.stages[k].steps) {
            const StepRule* rule = table.find(step);
            if (rule == nullptr) continue;
            if (!sets_up(*rule, state, false, c)) return false;
            const std::string key = refused_key(*rule, state, c);
            if (!key.empty()) return key == c.refusedKey;
            state = rule->after_step(state, c.keys);
        }
    }
    return true;
}

}  // namespace

bool clean_refusal(const Case& c, const StepTable& table) {
    if (c.refusedKey.empty()) return true;
    if (!c.damage.empty() || c.changeAt >= 0 || (c.input == "rec" && c.recordKind == Kind::Mesh))
        return false;
    // A second step of a kind the process holds once is refused first.
    std::map<std::string, int> made;
    for (const Stage& stage : c.stages) {
        for (const std::string& step : stage.steps) {
            const StepRule* rule = table.find(step);
            if (rule != nullptr && rule->single && ++made[step] > 1) return false;
        }
    }
    bool clean = true, refused = false, dataMayStop = false;
    walk_steps(c, table, [&](const StepRule& rule, const StreamState& state, bool isSource) {
        clean = sets_up(rule, state, isSource, c);
        if (!clean) return false;
        const std::string key = refused_key(rule, state, c);
        if (key.empty()) {
            dataMayStop = dataMayStop || rule.flow == StepRule::Flow::Alter;
            return true;
        }
        // A refusal at set-up behind a key read at each data item comes first.
        if (refused) {
            refused = false;
            return false;
        }
        // A key read at each data item is refused only where data items
        // come, once the steps after it are set up.
        refused = key == c.refusedKey && (isSource || has_frame(state.kind)) &&
                  !(rule.itemKeys && dataMayStop);
        return refused && rule.itemKeys;
    });
    return clean && refused && declaring_stages_set_up(c, table);
}

namespace {

// The key of the rule whose value is one the step fails on; "" when none.
std::string failing_value(const StepRule& rule, const Case& c) {
    for (const KeySpec& key : rule.keys) {
        auto value = c.keys.find(key.name);
        if (value == c.keys.end()) continue;
        for (const std::string& failing : key.failingChoices) {
            if (value_text(value->second) == failing) return key.name;
        }
    }
    return "";
}

// The key of the rule whose value (or, absent, whose value the step takes
// instead) lies outside the range the table gives it; "" when none. Steps
// share keys, so a value drawn for one may lie outside another's range.
std::string out_of_range_key(const StepRule& rule, const StreamState& state, const Case& c) {
    for (const KeySpec& key : rule.keys) {
        if (key.type == KeySpec::Type::String || key.low.empty()) continue;
        auto value = c.keys.find(key.name);
        std::string text;
        if (value != c.keys.end()) {
            const std::string& typed = value->second;
            const bool numeric = typed.rfind("int ", 0) == 0 || typed.rfind("float ", 0) == 0;
            if (!numeric) continue;
            text = value_text(typed);
        } else {
            if (key.absent.empty()) continue;
            text = key.absent;
        }
        const double number = std::stod(text);
        const bool integral = key.type == KeySpec::Type::Int;
        const double low =
            integral ? static_cast<double>(evaluate(key.low, state)) : std::stod(key.low);
        const double high =
            integral ? static_cast<double>(evaluate(key.high, state)) : std::stod(key.high);
        if (number < low || number > high) return key.name;
    }
    return "";
}

// Why a step cannot run clean on `state`; "" when it can. `declared` holds
// the keys the steps before it added to the items.
std::string unclean_step(const StepRule& rule, const StreamState& state, bool isSource,
                         const Case& c, const StepTable& table, std::set<std::string>& declared) {
    if (isSource && rule.device) return rule.name + " needs a device";
    if (isSource && rule.framed && !has_frame(source_state(c, table, rule.name).kind))
        return rule.name + " fails on recorded items without frames";
    if (!isSource && (rule.role != StepRule::Role::Step || !rule.fits(state))) {
        return rule.name + " does not take " + kind_name(state.kind) + " frames";
    }
    if (!isSource && !rule.takes.empty() && !has_frame(state.kind))
        return rule.name + " takes frames and the items carry none";
    for (const std::string& key : rule.declares) {
        if (!declared.insert(key).second) return rule.name + " adds [" + key + "] a second time";
    }
    if (!out_of_range_key(rule, state, c).empty())
        return rule.name + "'s [" + out_of_range_key(rule, state, c) + "] lies outside its range";
    if (rule.mayFail) return rule.name + " may fail on the frames";
    if (!isSource && has_frame(state.kind) &&
        (state.width < rule.minimumSide || state.height < rule.minimumSide)) {
        return rule.name + " needs larger frames";
    }
    if (!refused_key(rule, state, c).empty())
        return rule.name + " refuses [" + refused_key(rule, state, c) + "]";
    if (!failing_value(rule, c).empty())
        return rule.name + " fails on its [" + failing_value(rule, c) + "]";
    const StreamState after = isSource ? state : rule.after_step(state, c.keys);
    if (after.width > kFrameLimit || after.height > kFrameLimit)
        return rule.name + " makes frames beyond the limit";
    return "";
}

// A step that runs behind a companion takes the items that companion made:
// along each path the companion comes before it, with no step between them
// that makes other items. "" when every such step has its companion.
std::string missing_companion(const Case& c, const StepTable& table) {
    for (const std::vector<int>& path : stage_paths(c.stages)) {
        std::set<std::string> since;  // the steps since the last that made other items
        for (int stage : path) {
            for (const std::string& step : c.stages[static_cast<size_t>(stage)].steps) {
                const StepRule* rule = table.find(step);
                if (rule == nullptr) continue;
                for (const std::string& needed : rule->after) {
                    if (since.count(needed) == 0) return step + " runs behind no " + needed;
                }
                if (rule->flow == StepRule::Flow::Alter) since.clear();
                since.insert(step);
            }
        }
    }
    return "";
}

bool same_stream(const StreamState& a, const StreamState& b) {
    return a.kind == b.kind && a.form == b.form && a.width == b.width && a.height == b.height;
}

}  // namespace

std::string unclean_reason(const Case& c, const StepTable& table) {
    if (!c.damage.empty()) return "a damaged input";
    if (c.changeAt >= 0) return "a stream that changes";
    if (!c.refusedKey.empty()) return "a refusal";
    if (!c.prerun.empty()) {
        Case earlier = c;
        earlier.input = c.prerunInput;
        earlier.prerun.clear();
        earlier.stages = {Stage{}};
        earlier.stages[0].steps = c.prerun;
        std::string why = unclean_reason(earlier, table);
        if (!why.empty()) return "the prerun: " + why;
    }
    // Items of a mesh recording start no stream of frames: the steps behind
    // the source are never set up.
    if (c.input == "rec" && c.prerun.empty() && c.recordKind == Kind::Mesh)
        return "a recording of meshes";
    // Its own block is a stage's first header: without "dataFormat" a step
    // that requires one fails on it.
    for (size_t k = 1; k < c.stages.size(); ++k) {
        if (c.stages[k].head == "declare" && !c.stages[k].declareFormat)
            return "stage " + std::to_string(k) + " declares frames without a format";
    }
    std::set<std::string> declared;
    for (const std::string& step : c.prerun) {
        const StepRule* rule = table.find(step);
        if (rule != nullptr) declared.insert(rule->declares.begin(), rule->declares.end());
    }
    std::string why;
    walk_steps(c, table, [&](const StepRule& rule, const StreamState& state, bool isSource) {
        why = unclean_step(rule, state, isSource, c, table, declared);
        return why.empty();
    });
    if (!why.empty()) return why;
    why = missing_companion(c, table);
    if (!why.empty()) return why;
    return mixed_stage(c, table);
}

std::string mixed_stage(const Case& c, const StepTable& table) {
    const std::vector<StreamState> inputs = stage_inputs(c, table, c.stages);
    const int count = static_cast<int>(c.stages.size());
    for (int k = 0; k < count; ++k) {
        const std::vector<std::string>& steps = c.stages[k].steps;
        const StreamState out =
            k == 0 ? after_steps(inputs[0],
                                 std::vector<std::string>(steps.begin() + 1, steps.end()), table, c)
                   : after_steps(inputs[k], steps, table, c);
        for (int target :
             {c.stages[k].nextIndex(k), c.stages[k].hasNext1 ? c.stages[k].next1Index(k) : -1}) {
            if (target > k && target < count && !same_stream(out, inputs[target])) {
                return "stage " + std::to_string(target) + " takes frames of two shapes";
            }
        }
    }
    return "";
}

}  // namespace chain_fuzz
