/*
 * Turns one seed into a complete test case by making a long run of pseudo-random choices. Frame
 * size and count come first, then the source and its input, then the stages with their links and
 * steps, then extras such as a refused key value. A model of the stream is carried from step to
 * step, so that steps and key ranges are chosen to suit what reaches them. Every choice takes from
 * a single generator, so adding, removing or moving a draw changes what existing seeds produce.
 */
#include "generator.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "chain_model.h"

namespace chain_fuzz {

// The state moves on by a fixed odd constant and only the returned copy is mixed, so the state
// passes through all 2^64 values before it repeats. The unsigned arithmetic wraps by definition,
// which keeps the sequence the same everywhere.
uint64_t Draw::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// For n <= 0 no number is taken from the generator, while n = 1 takes one although the result is 0
// as well.
int Draw::below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }

// Both ends can be drawn. An empty or single-value range returns without advancing the generator,
// and the span hi - lo + 1 must fit in a long long.
long long Draw::between(long long lo, long long hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<long long>(next() % static_cast<uint64_t>(hi - lo + 1));
}

// Takes one number even for 0 (never true) and 1000 (always true).
bool Draw::chance(int perMille) { return below(1000) < perMille; }

namespace {

// Needs a non-empty vector, since an empty one would still be read at index 0. The result refers
// into `items` and lives no longer than it.
template <class T>
const T& pick(Draw& draw, const std::vector<T>& items) {
    return items[static_cast<size_t>(draw.below(static_cast<int>(items.size())))];
}

// Index drawn by weights.
int weighted(Draw& draw, const std::vector<int>& weights) {
    // Walks the weights and subtracts each one passed. With {2, 2, 1, 5} and r = 4, two
    // subtractions leave 0, which is below 1, so the index is 2. Weights must not be negative.
    int total = 0;
    for (int w : weights) total += w;
    int r = draw.below(total);
    for (size_t i = 0; i < weights.size(); ++i) {
        if (r < weights[i]) return static_cast<int>(i);
        r -= weights[i];
    }
    // Reached only when the weights add up to 0.
    return 0;
}

// The weights add up to 100 and read as percentages: 35 tiny, 30 odd widths, 27 medium, 8 from the
// fixed large sizes.
void draw_size(Draw& draw, Case& c) {
    switch (weighted(draw, {35, 30, 27, 8})) {
        case 0:
            c.width = static_cast<int>(draw.between(1, 8));
            c.height = static_cast<int>(draw.between(1, 8));
            break;
        case 1:
            // Gives odd widths only, from 4 * 2 + 1 = 9 to 32 * 2 + 1 = 65.
            c.width = static_cast<int>(draw.between(4, 32)) * 2 + 1;
            c.height = static_cast<int>(draw.between(5, 48));
            break;
        case 2:
            c.width = static_cast<int>(draw.between(66, 400));
            c.height = static_cast<int>(draw.between(40, 300));
            break;
        default: {
            static const std::vector<std::pair<int, int>> large = {
                {640, 480}, {1023, 767}, {1280, 720}, {1920, 1080}};
            const auto& size = pick(draw, large);
            c.width = size.first;
            c.height = size.second;
        }
    }
    // Only the fixed sizes pass this limit: 640 x 480 is 307200 pixels, while the medium range
    // ends at 400 x 300 = 120000. They get at most 3 frames, the others up to 6.
    const bool large = c.width * c.height > 300000;
    c.frames =
        large ? static_cast<int>(draw.between(1, 3)) : 1 + weighted(draw, {10, 20, 25, 20, 15, 10});
}

// A value inside the key's range (or of its choices) at `state`.
std::string draw_value(Draw& draw, const KeySpec& key, const StreamState& state) {
    // Values are text of the form "type value". A key with both lists takes a failing choice in
    // 15% of draws; a key with failing choices alone always takes one.
    if (!key.choices.empty() || !key.failingChoices.empty()) {
        const char* type = key.type == KeySpec::Type::String ? "string "
                           : key.type == KeySpec::Type::Int  ? "int "
                                                             : "float ";
        const bool failing =
            key.choices.empty() || (!key.failingChoices.empty() && draw.chance(150));
        return type + pick(draw, failing ? key.failingChoices : key.choices);
    }
    // Float bounds are plain numbers, unlike Int bounds, which are evaluated against the stream.
    // The 1001 positions include both ends: with 0 to 2, position 250 gives "float 0.50".
    if (key.type == KeySpec::Type::Float) {
        double lo = std::stod(key.low), hi = std::stod(key.high);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", lo + (hi - lo) * draw.below(1001) / 1000.0);
        return std::string("float ") + text;
    }
    long long lo = evaluate(key.low, state), hi = evaluate(key.high, state);
    // A small stream can push the evaluated upper bound below the lower one; the range then
    // shrinks to `lo`.
    if (hi < lo) hi = lo;
    long long value;
    // The edges get half of the draws: 20% the low end, 20% the high end, 10% the value next to
    // the low end.
    switch (weighted(draw, {2, 2, 1, 5})) {
        case 0:
            value = lo;
            break;
        case 1:
            value = hi;
            break;
        case 2:
            value = std::min(hi, lo + 1);
            break;
        default:
            // Mostly small values: a range's upper end is often costly.
            value = draw.between(lo, std::min(hi, lo + std::max<long long>(3, (hi - lo) / 4)));
            // For 1 to 101 the line above stays within 1 to 26; a quarter of those draws is
            // repeated over the full range, so that large values still occur.
            if (draw.chance(250)) value = draw.between(lo, hi);
    }
    return "int " + std::to_string(value);
}

// A value the step must refuse at set-up: just beyond a refused bound, or
// of another type. Empty when the key has neither.
std::string draw_outside(Draw& draw, const KeySpec& key, const StreamState& state) {
    // Collects the possible refusals and picks one evenly. An Int key from 1 to 8 with both bounds
    // refused and not lenient offers "int 0", "int 9" and "float 2.5".
    std::vector<std::string> options;
    if (key.type == KeySpec::Type::Int) {
        if (key.lowRefused)
            options.push_back("int " + std::to_string(evaluate(key.low, state) - 1));
        if (key.highRefused)
            options.push_back("int " + std::to_string(evaluate(key.high, state) + 1));
    }
    if (!key.lenient) {
        switch (key.type) {
            case KeySpec::Type::Int:
                options.push_back("float 2.5");
                break;
            case KeySpec::Type::Float:
                options.push_back("string 1.5");
                break;
            case KeySpec::Type::String:
                options.push_back("int 7");
                break;
        }
    }
    return options.empty() ? "" : pick(draw, options);
}

// Builds a single case in `c`, which the draw methods extend in place. Stages and steps are
// appended, so make() is meant for one call per object.
class CaseDraw {
public:
    CaseDraw(uint64_t seed, const StepTable& table, const GeneratorOptions& options)
        : draw(seed), table(table), options(options) {
        c.seed = seed;
    }

    // The order matters: the input needs the frame count, the stages need the chosen source, and
    // the extras need the steps and the stream states noted while the stages were drawn.
    Case make() {
        draw_size(draw, c);
        drawInput();
        drawStages();
        drawExtras();
        return c;
    }

private:
    bool usable(const StepRule& rule) const {
        if (options.gpu) return true;
        return rule.libraries.empty() && rule.library != "libgpuworks.so";
    }

    std::vector<const StepRule*> steps() const {
        std::vector<const StepRule*> found;
        for (const StepRule* rule : table.of_role(StepRule::Role::Step)) {
            if (usable(*rule)) found.push_back(rule);
        }
        return found;
    }

    // Keys are shared by name across the whole case, the earlier run included. The first step to
    // draw a key fixes its value, and later steps with that key keep it. An optional key is left
    // out half of the time, yet a later step naming it may still set it.
    void drawKeys(const StepRule& rule, const StreamState& state) {
        for (const KeySpec& key : rule.keys) {
            if (c.keys.count(key.name) != 0) continue;
            if (key.optional && draw.chance(500)) continue;
            c.keys[key.name] = draw_value(draw, key, state);
        }
    }

    void drawInput() {
        std::vector<const StepRule*> sources = table.of_role(StepRule::Role::Source);
        // A source without its device only refuses; drawn rarely.
        std::vector<int> weights;
        for (const StepRule* rule : sources) weights.push_back(rule->device ? 1 : 12);
        source = sources[static_cast<size_t>(weighted(draw, weights))];
        std::string input = pick(draw, source->inputs);
        if (input == "image") {
            // Repeated entries act as weights: 40% ppm, 20% pgm, 40% jpeg.
            static const std::vector<std::string> images = {"ppm", "ppm", "pgm", "jpeg", "jpeg"};
            c.input = pick(draw, images);
        } else {
            c.input = input;
        }
        if (c.input == "rec") {
            if (draw.chance(250)) {
                drawPrerun();
            } else {
                static const std::vector<Kind> kinds = {Kind::Rgb,   Kind::Yuyv, Kind::U16,
                                                        Kind::Float, Kind::Half, Kind::Mesh};
                c.recordKind = pick(draw, kinds);
                // A change needs a frame before it and one from it on, hence at least two frames.
                if (c.frames >= 2 && draw.chance(150)) drawChange();
            }
        }
        if (draw.chance(120) && c.input != "none") {
            static const std::vector<std::string> damages = {"truncate", "flip", "empty"};
            // A recording is never given the "empty" damage; image inputs can get all three.
            c.damage =
                c.input == "rec" ? (draw.chance(500) ? "truncate" : "flip") : pick(draw, damages);
            c.damageFile = draw.below(c.frames);
            c.damagePlace = draw.below(1000);
        }
        c.stages.push_back(Stage{});
        c.stages[0].steps.push_back(source->name);
        // No stream exists before the source, so its key ranges are evaluated with Kind::None and
        // the drawn size and frame count.
        drawKeys(*source, StreamState{Kind::None, Form::Handle, c.width, c.height, c.frames});
    }

    // An earlier run that records numbered images, with a few steps.
    void drawPrerun() {
        std::vector<const StepRule*> readers;
        for (const StepRule* rule : table.of_role(StepRule::Role::Source)) {
            for (const std::string& input : rule->inputs) {
                if (input == "image" || input == "jpeg") readers.push_back(rule);
            }
        }
        const StepRule* reader = pick(draw, readers);
        // A reader whose first input is "jpeg" always gets jpeg; the others get it in 40% of draws
        // and ppm otherwise.
        c.prerunInput = reader->inputs[0] == "jpeg" || draw.chance(400) ? "jpeg" : "ppm";
        c.prerun.push_back(reader->name);
        // The copy describes the earlier run as an ordinary one that reads images, so that
        // source_state gives the stream of that run and not of the recording it makes.
        Case earlier = c;
        earlier.input = c.prerunInput;
        earlier.prerun.clear();
        StreamState state = source_state(earlier, table, reader->name);
        drawKeys(*reader, state);
        int count = draw.below(3);
        for (int i = 0; i < count; ++i) {
            std::vector<const StepRule*> fitting;
            for (const StepRule* rule : steps()) {
                // Steps with companions are left out because only drawStages places those. Steps
                // that alter the flow, need a listener or export something are kept out of the
                // earlier run too.
                if (rule->fits(state) && rule->flow != StepRule::Flow::Alter &&
                    rule->after.empty() && !rule->listener && rule->exports.empty())
                    fitting.push_back(rule);
            }
            if (fitting.empty()) break;
            const StepRule* rule = pick(draw, fitting);
            drawKeys(*rule, state);
            prerunRules.insert(rule->name);
            c.prerun.push_back(rule->name);
            state = rule->after_step(state, c.keys);
        }
        // The main chain reads what the last step of the earlier run leaves, so its kind becomes
        // the recorded kind.
        c.recordKind = state.kind;
    }

    void drawChange() {
        static const std::vector<Kind> kinds = {Kind::Rgb, Kind::Yuyv, Kind::U16, Kind::Float,
                                                Kind::Half};
        // Lies between 1 and frames - 1. Kind, width and height are each kept half of the time,
        // independently, so a change may also leave all three as they were.
        c.changeAt = static_cast<int>(draw.between(1, c.frames - 1));
        c.changeKind = draw.chance(500) ? c.recordKind : pick(draw, kinds);
        c.changeWidth = draw.chance(500) ? c.width : static_cast<int>(draw.between(1, 40));
        c.changeHeight = draw.chance(500) ? c.height : static_cast<int>(draw.between(1, 30));
    }

    void drawTopology(int count) {
        c.stages.resize(static_cast<size_t>(count));
        // Both arrays hold absolute stage indexes; `count` in `target` stands for the end of the
        // chain and -1 in `second` for no second link.
        std::vector<int> target(count, count), second(count, -1);
        for (int k = 0; k + 1 < count; ++k) {
            target[k] = draw.chance(800) ? k + 1 : static_cast<int>(draw.between(k + 1, count - 1));
            if (draw.chance(180)) second[k] = static_cast<int>(draw.between(k + 1, count - 1));
        }
        // Every later stage needs an input: the stage before it feeds it.
        for (int j = 1; j < count; ++j) {
            bool fed = false;
            for (int k = 0; k < j; ++k) fed = fed || target[k] == j || second[k] == j;
            // Stage j - 1 pointed past j until now, so a stage that loses this link is still to be
            // checked. That holds only while j goes upward. With targets 3, 2, 3 for the first
            // three of four stages, stage 1 is unfed and the first target becomes 1.
            if (!fed) target[j - 1] = j;
        }
        for (int k = 0; k < count; ++k) {
            Stage& stage = c.stages[k];
            // Links are stored relative to the following stage: 0 is the next one, and a link from
            // stage 0 to stage 2 is stored as 1.
            stage.next = k + 1 < count ? target[k] - (k + 1) : 0;
            stage.hasNext1 = second[k] >= 0;
            stage.next1 = stage.hasNext1 ? second[k] - (k + 1) : 0;
        }
    }

    // Counts links, not stages: a stage whose two links both lead to j counts twice. Links only go
    // forward, so the stages before j are enough.
    int inputCount(int j) const {
        int inputs = 0;
        for (int k = 0; k < j; ++k) {
            const Stage& s = c.stages[k];
            if (s.nextIndex(k) == j) ++inputs;
            if (s.hasNext1 && s.next1Index(k) == j) ++inputs;
        }
        return inputs;
    }

    // Steps that take the frames of some kinds only are drawn more often than
    // those that take every item, and those that end the frames or the items
    // least, so that every step is reached often and the chains go on.
    static int weight(const StepRule& rule) {
        if (rule.flow == StepRule::Flow::Alter || rule.gives == "none") return 1;
        bool specific = std::any_of(rule.takes.begin(), rule.takes.end(),
                                    [](const Intake& i) { return !i.anyKind; });
        return specific ? 6 : 3;
    }

    // Draws a step for the stream; null when none fits.
    const StepRule* drawStep(const StreamState& state) {
        std::vector<const StepRule*> all = steps(), fitting;
        for (const StepRule* rule : all) {
            if (rule->fits(state)) fitting.push_back(rule);
        }
        // In 6% of draws, and whenever nothing fits, the step comes from the full list, so some
        // chains hold a step that does not take its stream.
        if (draw.chance(60) || fitting.empty()) {
            return pick(draw, all);
        }
        std::vector<int> weights;
        for (const StepRule* rule : fitting) weights.push_back(weight(*rule));
        return fitting[static_cast<size_t>(weighted(draw, weights))];
    }

    void drawStages() {
        // The lower limit is applied last and wins if the two limits conflict.
        int count = std::max(options.minStages,
                             std::min(options.maxStages, 1 + weighted(draw, {45, 25, 15, 10, 5})));
        drawTopology(count);
        std::vector<StreamState> outputs(count);
        std::vector<std::vector<std::string>> upstream(count);
        for (int k = 0; k < count; ++k) {
            Stage& stage = c.stages[k];
            StreamState state;
            std::vector<std::string> path;
            if (k == 0) {
                state = source_state(c, table, source->name);
            } else {
                // Only the first stage that feeds this one sets the modelled stream and the list
                // of steps passed; drawTopology makes sure there is one.
                int first = -1;
                for (int j = 0; j < k && first < 0; ++j) {
                    const Stage& s = c.stages[j];
                    if (s.nextIndex(j) == k || (s.hasNext1 && s.next1Index(j) == k)) first = j;
                }
                state = outputs[first];
                path = upstream[first];
                // Several inputs always need a merging head. Declared frames are drawn only for a
                // stage with one input, in a quarter of those cases.
                if (inputCount(k) > 1 || draw.chance(750)) {
                    stage.head = draw.chance(850) ? "merge" : "merger";
                } else {
                    stage.head = "declare";
                    stage.declareFormat = draw.chance(600);
                }
            }
            int steps = weighted(draw, {10, 20, 20, 20, 15, 10, 5});
            for (int i = 0; i < steps; ++i) {
                const StepRule* rule = drawStep(state);
                if (rule == nullptr) break;
                // Puts the steps this one depends on ahead of it unless the path already has them:
                // if the step needs B and B needs A, the stage gets A, B, then the step. These
                // come on top of the drawn number of steps. A companion that does not fit the
                // stream is skipped and the step is still added.
                for (const std::string& needed : rule->after) {
                    if (std::find(path.begin(), path.end(), needed) != path.end()) continue;
                    const StepRule* companion = table.find(needed);
                    if (companion == nullptr || !companion->fits(state)) continue;
                    // A companion's own companion comes first too.
                    for (const std::string& deeper : companion->after) {
                        const StepRule* first = table.find(deeper);
                        if (first == nullptr ||
                            std::find(path.begin(), path.end(), deeper) != path.end())
                            continue;
                        append(stage, path, *first, state);
                    }
                    append(stage, path, *companion, state);
                }
                append(stage, path, *rule, state);
            }
            // A stage that declares its frames needs a step of its own.
            if (stage.head == "declare" && stage.steps.empty()) stage.head = "merge";
            outputs[k] = state;
            upstream[k] = path;
        }
    }

    void append(Stage& stage, std::vector<std::string>& path, const StepRule& rule,
                StreamState& state) {
        // Keys are drawn against the stream entering the step, and before after_step, which is
        // handed them to work out the stream that leaves it.
        drawKeys(rule, state);
        // Keeps the stream of the first use, so that drawExtras can evaluate the bounds of the
        // step's keys against it.
        if (firstState.count(rule.name) == 0) firstState[rule.name] = state;
        stage.steps.push_back(rule.name);
        path.push_back(rule.name);
        state = rule.after_step(state, c.keys);
    }

    void drawExtras() {
        std::vector<std::string> names = c.stepNames();
        for (const std::string& name : names) {
            const StepRule* rule = table.find(name);
            if (rule == nullptr) continue;
            // The first listening step decides for the whole case, as does the first exporting
            // step below.
            if (rule->listener && c.listener.empty())
                c.listener = draw.chance(750) ? "read" : "close";
            if (!rule->exports.empty() && c.exportName.empty())
                c.exportName = pick(draw, rule->exports);
        }
        if (!draw.chance(90)) return;
        // One key just outside what its step takes.
        std::vector<std::pair<const KeySpec*, std::string>> candidates;
        for (const auto& [name, state] : firstState) {
            // Steps of the earlier run share their keys with it, so a refused value could stop
            // that run before the chain starts.
            if (prerunRules.count(name) != 0) continue;
            const StepRule* rule = table.find(name);
            for (const KeySpec& key : rule->keys) candidates.push_back({&key, name});
        }
        if (!c.stages[0].steps.empty()) {
            for (const KeySpec& key : source->keys) candidates.push_back({&key, source->name});
        }
        if (candidates.empty()) return;
        const auto& [key, owner] = pick(draw, candidates);
        // A source with no noted state gets the same one drawInput used for its keys, so both
        // evaluate the same bounds.
        StreamState state = firstState.count(owner) != 0 ? firstState[owner]
                                                         : StreamState{Kind::None, Form::Handle,
                                                                       c.width, c.height, c.frames};
        std::string value = draw_outside(draw, *key, state);
        if (value.empty()) return;
        for (const std::string& step : c.prerun) {
            const StepRule* rule = table.find(step);
            for (const KeySpec& used : rule->keys) {
                // The earlier run uses this key too, under the same name, so the case stays as it
                // was.
                if (used.name == key->name) return;
            }
        }
        c.keys[key->name] = value;
        // Expected only where nothing else can fail first.
        c.refusedKey = key->name;
        // The check is handed the case with the refused value and refusedKey already set. If it
        // fails, the value stays in the case and only the expectation is dropped.
        if (!clean_refusal(c, table)) c.refusedKey.clear();
    }

    Draw draw;
    // Held by reference, as are the rules that `source` points to, so the table must outlive this
    // object.
    const StepTable& table;
    GeneratorOptions options;
    Case c;
    const StepRule* source = nullptr;
    // Names of the steps drawn for the earlier run, without its reader.
    std::set<std::string> prerunRules;
    std::map<std::string, StreamState> firstState;
};

}  // namespace

// Each call starts from a new CaseDraw, so nothing carries over between cases. Repeating a case
// takes the same table and options as well as the same seed.
Case generate_case(uint64_t seed, const StepTable& table, const GeneratorOptions& options) {
    return CaseDraw(seed, table, options).make();
}

}  // namespace chain_fuzz
