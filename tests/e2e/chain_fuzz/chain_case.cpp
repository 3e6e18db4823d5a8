/*
 * Turns a case into text and back, and into the configuration its chain runs with. The text form
 * goes out as one line per fact and is read by a branch per leading word; an unknown word is
 * refused, so a new fact needs a line in the writer and a branch in the reader. The configuration
 * is built block by block from the stages, with libraries and source keys looked up in the step
 * table and declared frame sizes taken from the computed stream states. Names and keys sit in
 * ordered containers, so equal cases give equal text. A last function follows the stage offsets to
 * list the ways through a chain.
 */
#include "chain_case.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "chain_model.h"

namespace chain_fuzz {

namespace {

// Throws a plain std::string, which is no std::exception, so callers have to catch const
// std::string&.
[[noreturn]] void refuse(int line, const std::string& text) {
    throw std::string("case line " + std::to_string(line) + ": " + text);
}

Kind read_kind(std::istream& in, int line) {
    std::string name;
    in >> name;
    // Stays unset until kind_of fills it; the only other way out is the throw in refuse, so the
    // return never sees it unset.
    Kind kind;
    if (!kind_of(name, kind)) refuse(line, "unknown kind \"" + name + "\"");
    return kind;
}

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
    return text;
}

// "int 3" as a configuration member "int name = 3".
std::string member_text(const std::string& name, const std::string& typed, const Case& c) {
    // Splits at the first blank only, so a string value may hold blanks itself: "string a b" gives
    // the type "string" and the value "a b". With no blank, npos + 1 would wrap to 0 and repeat
    // the type as the value, hence the test two lines down.
    size_t blank = typed.find(' ');
    std::string type = typed.substr(0, blank);
    std::string value = blank == std::string::npos ? "" : typed.substr(blank + 1);
    if (type == "string") {
        // The word "input" stands for the case's first input file in whichever string key holds
        // it: with a ppm input, "string input" for name becomes string name = "frame0000.ppm".
        if (value == "input") value = first_input_name(c);
        return "string " + name + " = \"" + value + "\"";
    }
    return type + " " + name + " = " + value;
}

// The keys as configuration members: a name without a dot at the top, one
// struct per first part of the others, nested by each further dot.
std::string keys_text(const Case& c, const std::map<std::string, std::string>& keys,
                      const std::string& indent = "  ") {
    // Groups are collected first and printed after the plain members of the same level. The key
    // "fillg.ww" with "int 0" lands in group "fillg" as "ww" and comes out as a struct fillg
    // holding int ww = 0.
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::string text;
    for (const auto& [name, typed] : keys) {
        size_t dot = name.find('.');
        if (dot == std::string::npos) {
            text += indent + member_text(name, typed, c) + "\n";
        } else {
            // Only the first part is cut off here; "a.b.c" is kept as "b.c" in group "a" and split
            // again by the recursive call. Each level shortens the name, so the recursion ends.
            groups[name.substr(0, dot)][name.substr(dot + 1)] = typed;
        }
    }
    for (const auto& [group, members] : groups) {
        text += indent + "struct " + group + " {\n" + keys_text(c, members, indent + "  ") +
                indent + "}\n";
    }
    return text;
}

std::string format_members(const StreamState& state) {
    const char* format = data_format_of(state.kind);
    // A kind without a format name adds no members; building a std::string from a null pointer
    // would be undefined.
    if (format == nullptr) return "";
    std::string text = "  string dataFormat = \"" + std::string(format) + "\"\n";
    if (state.kind == Kind::Yuyv) text += "  string VideoFormat = \"YUYV16\"\n";
    return text;
}

}  // namespace

std::vector<std::string> Case::stepNames() const {
    std::vector<std::string> names;
    auto add = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const std::string& step : prerun) add(step);
    for (const Stage& stage : stages) {
        // The two merge heads are steps in their own right and run before the stage's list;
        // "declare" is no step and is left out.
        if (stage.head == "merge" || stage.head == "merger") add(stage.head);
        for (const std::string& step : stage.steps) add(step);
    }
    return names;
}

std::string write_case(const Case& c) {
    std::ostringstream out;
    out << "chain_fuzz case\n";
    out << "seed " << c.seed << "\n";
    out << "input " << c.input << " " << c.width << " " << c.height << " " << c.frames << "\n";
    if (c.input == "rec") out << "record " << kind_name(c.recordKind) << "\n";
    if (!c.prerun.empty()) out << "prerun " << c.prerunInput << " " << join(c.prerun) << "\n";
    // Facts at their defaults are not written, so reading back relies on the defaults in Case:
    // without this line changeAt stays -1, which means no change.
    if (c.changeAt >= 0) {
        out << "change " << c.changeAt << " " << kind_name(c.changeKind) << " " << c.changeWidth
            << " " << c.changeHeight << "\n";
    }
    if (!c.damage.empty())
        out << "damage " << c.damage << " " << c.damageFile << " " << c.damagePlace << "\n";
    for (const Stage& stage : c.stages) {
        // The reader splits at blanks, so an empty head needs a visible word; otherwise "next"
        // would be read as the head.
        out << "stage " << (stage.head.empty() ? "-" : stage.head) << " next " << stage.next;
        if (stage.hasNext1) out << " next1 " << stage.next1;
        if (stage.declareFormat) out << " format";
        // Ends the stage's own words, so the names behind it are always taken as steps, even one
        // spelled like an option.
        out << " :";
        for (const std::string& step : stage.steps) out << " " << step;
        out << "\n";
    }
    for (const auto& [name, typed] : c.keys) out << "key " << name << " " << typed << "\n";
    if (!c.exportName.empty()) out << "export " << c.exportName << "\n";
    if (!c.listener.empty()) out << "listener " << c.listener << "\n";
    if (!c.refusedKey.empty()) out << "refused " << c.refusedKey << "\n";
    return out.str();
}

Case read_case(const std::string& text) {
    Case c;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool sawHeader = false;
    while (std::getline(lines, line)) {
        // Counted before blank and "#" lines are skipped, so a refusal names the line as an editor
        // shows it.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "chain_fuzz") {
            sawHeader = true;
        } else if (word == "seed") {
            in >> c.seed;
        } else if (word == "input") {
            in >> c.input >> c.width >> c.height >> c.frames;
        } else if (word == "record") {
            c.recordKind = read_kind(in, number);
        } else if (word == "prerun") {
            in >> c.prerunInput;
            while (in >> word) c.prerun.push_back(word);
        } else if (word == "change") {
            in >> c.changeAt;
            c.changeKind = read_kind(in, number);
            in >> c.changeWidth >> c.changeHeight;
        } else if (word == "damage") {
            in >> c.damage >> c.damageFile >> c.damagePlace;
        } else if (word == "stage") {
            Stage stage;
            in >> stage.head;
            if (stage.head == "-") stage.head.clear();
            // Stops at the colon or at the end of the line; a stage line without a colon has no
            // steps.
            while (in >> word && word != ":") {
                if (word == "next") {
                    in >> stage.next;
                } else if (word == "next1") {
                    stage.hasNext1 = true;
                    in >> stage.next1;
                } else if (word == "format") {
                    stage.declareFormat = true;
                } else {
                    refuse(number, "unknown stage word \"" + word + "\"");
                }
            }
            while (in >> word) stage.steps.push_back(word);
            c.stages.push_back(stage);
        } else if (word == "key") {
            std::string name, type, value;
            in >> name >> type;
            // Takes the rest of the line so that a value keeps its inner blanks, then drops the
            // one blank behind the type. "key load.name string input" is stored as "string input"
            // under "load.name"; a later line with the same name replaces it.
            std::getline(in, value);
            if (!value.empty() && value[0] == ' ') value.erase(0, 1);
            c.keys[name] = type + " " + value;
        } else if (word == "export") {
            in >> c.exportName;
        } else if (word == "listener") {
            in >> c.listener;
        } else if (word == "refused") {
            in >> c.refusedKey;
        } else {
            refuse(number, "unknown word \"" + word + "\"");
        }
        if (in.bad()) refuse(number, "cannot be read");
    }
    // Checked after the loop, so comments, or even other facts, may stand before the header line.
    if (!sawHeader) refuse(1, "no \"chain_fuzz case\" line");
    if (c.stages.empty()) refuse(number, "no stage");
    return c;
}

std::string first_input_name(const Case& c) {
    // Both image kinds share the .ppm name, so the extension does not tell them apart.
    if (c.input == "ppm" || c.input == "pgm") return "frame0000.ppm";
    if (c.input == "jpeg") return "frame0000.jpg";
    if (c.input == "rec") return "input.rec";
    return "";
}

std::string configuration(const Case& c, const StepTable& table) {
    return configuration(c, table, c.stages);
}

// `stages` replaces c.stages throughout, while keys and input names still come from `c`.
std::string configuration(const Case& c, const StepTable& table, const std::vector<Stage>& stages) {
    std::vector<StreamState> inputs = stage_inputs(c, table, stages);
    // The keys of the very first step, the source. They go into block 0 alone, even where a later
    // step takes a key of the same name.
    std::set<std::string> sourceKeys;
    if (!stages.empty() && !stages[0].steps.empty()) {
        if (const StepRule* source = table.find(stages[0].steps[0])) {
            for (const KeySpec& key : source->keys) sourceKeys.insert(key.name);
        }
    }
    std::string text;
    for (size_t k = 0; k < stages.size(); ++k) {
        const Stage& stage = stages[k];
        std::vector<std::string> libraries = {""};
        std::vector<std::string> steps;
        if (stage.head == "merge" || stage.head == "merger") steps.push_back(stage.head);
        for (const std::string& step : stage.steps) steps.push_back(step);
        for (const std::string& step : steps) {
            const StepRule* rule = table.find(step);
            // A step the table does not know still appears in the block's step list; it only adds
            // no library.
            if (rule == nullptr) continue;
            // The rule's own library is a file name already, while its further libraries are bare
            // names that need "lib" and ".so" around them. Duplicates are dropped and the order of
            // first need is kept.
            std::vector<std::string> wanted = {rule->library};
            for (const std::string& library : rule->libraries)
                wanted.push_back("lib" + library + ".so");
            for (const std::string& library : wanted) {
                if (std::find(libraries.begin(), libraries.end(), library) == libraries.end()) {
                    libraries.push_back(library);
                }
            }
        }
        if (std::find(libraries.begin(), libraries.end(), "libpixworks.so") == libraries.end()) {
            libraries.push_back("libpixworks.so");
        }
        text += "{\n  int eventType = 1\n";
        // An offset of 0 leads to the following stage and is left out. next1 is written even at 0,
        // since hasNext1 alone says that there is a second way.
        if (stage.next != 0) text += "  int next = " + std::to_string(stage.next) + "\n";
        if (stage.hasNext1) text += "  int next1 = " + std::to_string(stage.next1) + "\n";
        text += "  struct stageBulder {\n    struct preload[] {";
        for (const std::string& library : libraries) text += " { \"" + library + "\" }";
        text += " }\n    string use = steps\n    struct steps[] {";
        for (const std::string& step : steps) text += " { " + step + " }";
        text += " }\n  }\n";
        if (stage.head == "declare") {
            const StreamState& in = inputs[k];
            text += "  int dataX = " + std::to_string(in.width) +
                    "\n  int dataY = " + std::to_string(in.height) + "\n";
            if (stage.declareFormat) text += format_members(in);
        }
        std::map<std::string, std::string> keys;
        for (const auto& [name, typed] : c.keys) {
            bool source = sourceKeys.count(name) != 0;
            if (!source || k == 0) keys[name] = typed;
        }
        text += keys_text(c, keys);
        text += "}\n";
    }
    return text;
}

// Walks depth first, `next` before `next1`. For three stages where stage 0 has next 0 and next1 1
// and stage 1 has next 0, the result is {0, 1, 2} and {0, 2}.
std::vector<std::vector<int>> stage_paths(const std::vector<Stage>& stages) {
    std::vector<std::vector<int>> paths;
    const int last = static_cast<int>(stages.size()) - 1;
    std::vector<int> path;
    std::function<void(int)> walk = [&](int stage) {
        path.push_back(stage);
        if (stage >= last) {
            paths.push_back(path);
        } else {
            int next = stages[stage].nextIndex(stage);
            // Only a target ahead and inside the list is followed. The index therefore grows with
            // each call and the walk ends; a way that leads elsewhere is dropped without a path.
            if (next > stage && next <= last) walk(next);
            if (stages[stage].hasNext1) {
                int second = stages[stage].next1Index(stage);
                if (second > stage && second <= last) walk(second);
            }
        }
        // Restores the shared path for the caller's second branch.
        path.pop_back();
    };
    // With no stages `last` is -1, and walk(0) would record a path through a stage that does not
    // exist.
    if (!stages.empty()) walk(0);
    return paths;
}

}  // namespace chain_fuzz
