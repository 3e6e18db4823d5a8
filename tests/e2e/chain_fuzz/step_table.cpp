/*
 * Turns the text tables that describe steps into checked rules, and works out from a rule which
 * streams a step accepts and what stream leaves it. StepTable reads a definitions file and its
 * table, hands each table line to parse_rule, and compares the step names in both directions.
 * parse_rule splits the line into columns and gives them to the small parsers above it. Those
 * report problems by throwing either a string or a C string, and the constructor turns both into
 * one string with the path and line number. Range bounds go through evaluate, which needs only an
 * expression and a stream.
 */
#include "step_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace chain_fuzz {

namespace {

// Indexed by the value of Kind, so the order must match the enum. kind_of also loops up to a fixed
// 7, so a new kind needs a name here and a higher bound there.
const char* const kKindNames[] = {"rgb", "yuyv", "u16", "float", "half", "mesh", "none"};

// Empty parts in the middle are kept, but one after a final separator is not: "a||b" gives three
// parts, "a|" gives one and an empty text gives none. Callers that need an exact number of parts
// check it themselves.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Splits at runs of blanks and tabs, so the columns of a table may be aligned freely and a blank
// line gives no words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> found;
    std::istringstream in(line);
    std::string word;
    while (in >> word) found.push_back(word);
    return found;
}

// A recursive-descent reader of evaluate()'s expressions.
class Expression {
public:
    // Keeps references to both arguments, so they must outlive the object; evaluate builds and
    // uses it within one statement.
    Expression(const std::string& text, const StreamState& state) : text(text), state(state) {}

    // Text left over after a complete sum is an error, so "2W" fails at the W and is not read as
    // 2.
    long long value() {
        long long result = sum();
        if (at < text.size()) fail();
        return result;
    }

private:
    // Throws a C string where refuse throws a std::string, so whoever catches errors of parse_rule
    // needs a handler for each type.
    [[noreturn]] void fail() const { throw "chain_fuzz: cannot evaluate the range bound"; }

    // The lowest precedence level: operands come from product, so "W-2*3" with W = 64 is 64 - 6 =
    // 58. The loop works from left to right, which makes "9-3-2" equal 4 and not 8.
    long long sum() {
        long long result = product();
        while (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            char op = text[at++];
            long long right = product();
            result = op == '+' ? result + right : result - right;
        }
        return result;
    }

    // Also works from left to right, in integers: "7/2*2" is 3 * 2 = 6.
    long long product() {
        long long result = factor();
        while (at < text.size() && (text[at] == '*' || text[at] == '/')) {
            char op = text[at++];
            long long right = factor();
            // A stream the model lost track of may have a side of 0.
            if (op == '/' && right == 0) right = 1;
            result = op == '*' ? result * right : result / right;
        }
        return result;
    }

    // Reads a number, one of the letters W, H, S and N, a sum in parentheses or a negated factor.
    // Each path moves `at` past what it read, which the loops in sum and product rely on. Blanks
    // are not skipped and so fail.
    long long factor() {
        if (at >= text.size()) fail();
        char c = text[at];
        if (c == '(') {
            ++at;
            long long inner = sum();
            if (at >= text.size() || text[at] != ')') fail();
            ++at;
            return inner;
        }
        if (c == '-') {
            ++at;
            // The minus binds to the next factor alone, before any division: "-7/2" is (-7)/2 =
            // -3.
            return -factor();
        }
        ++at;
        switch (c) {
            case 'W':
                return state.width;
            case 'H':
                return state.height;
            case 'S':
                return std::min(state.width, state.height);
            case 'N':
                return state.frames;
            default:
                break;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) fail();
        long long number = c - '0';
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            number = number * 10 + (text[at++] - '0');
        }
        return number;
    }

    const std::string& text;
    const StreamState& state;
    size_t at = 0;
};

// Being marked noreturn lets role_of and flow_of end in a call to it without a return value.
[[noreturn]] void refuse(const std::string& text) { throw text; }

// Reads "kind@form", where a star on either side leaves the matching any flag at true. "u16@h"
// sets the kind U16 and the form Handle, and "*@d" accepts each kind but only Inline. "rgb@" is
// refused, since split drops the empty part after the separator.
Intake parse_intake(const std::string& text) {
    Intake intake;
    std::vector<std::string> parts = split(text, '@');
    if (parts.size() != 2) refuse("takes \"" + text + "\" is no kind@form");
    if (parts[0] != "*") {
        intake.anyKind = false;
        if (!kind_of(parts[0], intake.kind)) refuse("unknown kind \"" + parts[0] + "\"");
    }
    if (parts[1] != "*") {
        intake.anyForm = false;
        if (parts[1] == "h") {
            intake.form = Form::Handle;
        } else if (parts[1] == "d") {
            intake.form = Form::Inline;
        } else {
            refuse("unknown form \"" + parts[1] + "\"");
        }
    }
    return intake;
}

// "down1.factor?=int:!1..!S@2", "save.name=string~:saved.rec".
KeySpec parse_key(const std::string& text) {
    // The groups are name, optional mark, type, lenient mark and range. It is static because
    // building a regex is costly and this runs for each key.
    static const std::regex shape(R"(([A-Za-z0-9_.]+)(\?)?=(int|float|string)(~)?:(.+))");
    std::smatch m;
    if (!std::regex_match(text, m, shape)) refuse("key \"" + text + "\" cannot be read");
    KeySpec key;
    key.name = m[1];
    key.optional = m[2].matched;
    key.lenient = m[4].matched;
    std::string range = m[5];
    // The absent value is cut off before the range is read, so it can't end up in the upper bound
    // or the last choice. "!1..!S@2" leaves the range "!1..!S" and the absent value "2". The last
    // @ counts, so an earlier one stays in the range.
    size_t absent = range.rfind('@');
    if (absent != std::string::npos) {
        key.absent = range.substr(absent + 1);
        range = range.substr(0, absent);
    }
    key.type = m[3] == "string" ? KeySpec::Type::String
               : m[3] == "int"  ? KeySpec::Type::Int
                                : KeySpec::Type::Float;
    // A string key is a list of choices even without a bar, while a number key becomes one only
    // with a bar. "int:1|2|!3" gives the choices 1 and 2 and the failing choice 3; low and high
    // stay empty.
    if (key.type == KeySpec::Type::String || range.find('|') != std::string::npos) {
        for (std::string choice : split(range, '|')) {
            const bool fails = !choice.empty() && choice[0] == '!';
            if (fails) choice.erase(0, 1);
            if (choice.empty()) refuse("key \"" + text + "\" has an empty choice");
            (fails ? key.failingChoices : key.choices).push_back(choice);
        }
        if (key.choices.empty() && key.failingChoices.empty())
            refuse("key \"" + text + "\" has no choices");
        return key;
    }
    // Splits at the first "..", so a float bound such as "0.5..2.5" keeps its single dots.
    size_t dots = range.find("..");
    if (dots == std::string::npos) refuse("key \"" + text + "\" has no range lo..hi");
    key.low = range.substr(0, dots);
    key.high = range.substr(dots + 2);
    // The mark is removed before the bound is stored, because evaluate would fail on it. "!1"
    // becomes low = "1" with lowRefused set.
    if (!key.low.empty() && key.low[0] == '!') {
        key.lowRefused = true;
        key.low.erase(0, 1);
    }
    if (!key.high.empty() && key.high[0] == '!') {
        key.highRefused = true;
        key.high.erase(0, 1);
    }
    // Any stream with plausible sizes serves here: the results are thrown away, and the calls only
    // make a malformed integer bound fail at load time, where the table line is still known. Float
    // bounds are not tried, as evaluate knows integers only.
    StreamState probe{Kind::U16, Form::Handle, 64, 48, 4};
    if (key.type == KeySpec::Type::Int) {
        evaluate(key.low, probe);
        evaluate(key.high, probe);
    }
    return key;
}

StepRule::Role role_of(const std::string& text) {
    if (text == "source") return StepRule::Role::Source;
    if (text == "step") return StepRule::Role::Step;
    if (text == "head") return StepRule::Role::Head;
    if (text == "off") return StepRule::Role::Off;
    refuse("unknown role \"" + text + "\"");
}

StepRule::Flow flow_of(const std::string& text) {
    if (text == "pass") return StepRule::Flow::Pass;
    if (text == "keep") return StepRule::Flow::Keep;
    if (text == "history") return StepRule::Flow::History;
    if (text == "alter") return StepRule::Flow::Alter;
    refuse("unknown flow \"" + text + "\"");
}

// The plain words are tested first because parse_intake would refuse them: "same" and "rec" are
// not kinds. For the rest, a star on either side is refused, since an output has to be definite
// where an input pattern need not be.
void check_gives(const std::string& gives) {
    static const std::set<std::string> plain = {"same",   "none",  "same@h",
                                                "same@d", "rec@h", "rec@d"};
    if (plain.count(gives) != 0) return;
    parse_intake(gives);
    if (gives.find('*') != std::string::npos) refuse("gives \"" + gives + "\" must name its kind");
}

// Needs are separated by commas, and the lists inside declares and export by bars, so both fit
// into one column. Repeated after and lib entries add up, while a second declares, side or export
// replaces the first. An unknown word is refused, which keeps a typo from silently dropping a
// need.
void read_needs(StepRule& rule, const std::string& needs) {
    if (needs == "-") return;
    for (const std::string& need : split(needs, ',')) {
        if (need.rfind("after:", 0) == 0) {
            rule.after.push_back(need.substr(6));
        } else if (need.rfind("lib:", 0) == 0) {
            rule.libraries.push_back(need.substr(4));
        } else if (need == "listener") {
            rule.listener = true;
        } else if (need == "device") {
            rule.device = true;
        } else if (need == "recycled") {
            rule.recycled = true;
        } else if (need == "fails") {
            rule.mayFail = true;
        } else if (need == "framed") {
            rule.framed = true;
        } else if (need == "itemkeys") {
            rule.itemKeys = true;
        } else if (need == "single") {
            rule.single = true;
        } else if (need.rfind("declares:", 0) == 0) {
            rule.declares = split(need.substr(9), '|');
        } else if (need.rfind("side:", 0) == 0) {
            rule.minimumSide = std::stoi(need.substr(5));
        } else if (need.rfind("export:", 0) == 0) {
            rule.exports = split(need.substr(7), '|');
        } else {
            refuse("unknown need \"" + need + "\"");
        }
    }
}

// The names a steps.def lists: STEP(name, ...).
std::vector<std::string> listed_steps(const std::string& path) {
    std::ifstream in(path);
    if (!in) refuse("cannot read " + path);
    static const std::regex step(R"(^STEP\(([A-Za-z0-9_]+),.*)");
    std::vector<std::string> names;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, step)) names.push_back(m[1]);
    }
    return names;
}

// The key value the generator wrote ("int 3") or the absent value ("3").
long long int_value(const std::map<std::string, std::string>& values, const KeySpec& key) {
    // A missing key takes the absent value of the rule. Text that is no number, or is out of range
    // for long long, gives 0, which after_step treats as no size change.
    auto found = values.find(key.name);
    std::string text = found != values.end() ? value_text(found->second) : key.absent;
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

}  // namespace

const char* kind_name(Kind kind) { return kKindNames[static_cast<int>(kind)]; }

bool kind_of(const std::string& name, Kind& kind) {
    for (int i = 0; i < 7; ++i) {
        if (name == kKindNames[i]) {
            kind = static_cast<Kind>(i);
            return true;
        }
    }
    return false;
}

bool has_frame(Kind kind) { return kind != Kind::Mesh && kind != Kind::None; }

// Yuyv and U16 share one format, so the kind can't be recovered from the returned text. Callers
// must test for null before making a std::string of it.
const char* data_format_of(Kind kind) {
    switch (kind) {
        case Kind::Rgb:
            return "CPU::u_1x8";
        case Kind::Yuyv:
        case Kind::U16:
            return "CPU::u_1x16";
        case Kind::Float:
            return "CPU::f_1x32";
        case Kind::Half:
            return "CPU::f_1x16";
        default:
            return nullptr;
    }
}

long long evaluate(const std::string& expression, const StreamState& state) {
    return Expression(expression, state).value();
}

// Cuts at the first blank only, so "string a b" gives "a b". Text without a blank comes back
// unchanged, which lets absent values pass through too.
std::string value_text(const std::string& typed) {
    size_t blank = typed.find(' ');
    return blank == std::string::npos ? typed : typed.substr(blank + 1);
}

// One matching pattern is enough, and an empty list accepts every stream.
bool StepRule::fits(const StreamState& state) const {
    if (takes.empty()) return true;
    for (const Intake& intake : takes) {
        // Without a frame there is no form to compare, so "*@h" accepts a mesh stream although it
        // names a form, and "rgb@h" does not.
        if (!has_frame(state.kind)) {
            if (intake.anyKind) return true;
            continue;
        }
        if (!intake.anyKind && intake.kind != state.kind) continue;
        if (!intake.anyForm && intake.form != state.form) continue;
        return true;
    }
    return false;
}

// Works on a copy: gives settles the kind and form, then size changes the width and height. The
// number of frames stays as it was.
StreamState StepRule::after_step(const StreamState& state,
                                 const std::map<std::string, std::string>& values) const {
    StreamState next = state;
    if (gives == "none") {
        next.kind = Kind::None;
    } else if (gives == "same@h" || gives == "rec@h") {
        next.form = Form::Handle;
    } else if (gives == "same@d" || gives == "rec@d") {
        next.form = Form::Inline;
    } else if (gives != "same") {
        Intake given = parse_intake(gives);
        // A stream without frames keeps its kind, so a mesh stays a mesh through a step that gives
        // "rgb@h".
        if (has_frame(state.kind)) next.kind = given.kind;
        if (!given.anyForm) next.form = given.form;
    }
    // With 640x480 and a factor of 3, a "/" size gives 213x160, while an "x*" size gives 1920x480,
    // as only the width grows.
    if (size.size() > 1 && (size[0] == '/' || size.rfind("x*", 0) == 0)) {
        std::string keyName = size[0] == '/' ? size.substr(1) : size.substr(2);
        for (const KeySpec& key : keys) {
            if (key.name != keyName) continue;
            long long factor = int_value(values, key);
            // Covers the 0 that int_value returns for unreadable text: the size stays as it is and
            // nothing is divided by zero.
            if (factor <= 0) break;
            if (size[0] == '/') {
                // Integer division would turn 5 / 8 into 0, so a side is kept at 1 or more.
                next.width = static_cast<int>(std::max<long long>(1, state.width / factor));
                next.height = static_cast<int>(std::max<long long>(1, state.height / factor));
            } else {
                next.width = static_cast<int>(std::min<long long>(state.width * factor, 1 << 20));
            }
        }
    }
    return next;
}

// The order of the work matters at the end: the size column can only be checked once the keys it
// may name have been parsed.
StepRule parse_rule(const std::string& line) {
    std::vector<std::string> columns = words(line);
    if (columns.size() < 8)
        refuse("a line needs 8 columns: step role takes gives size flow needs keys");
    StepRule rule;
    rule.name = columns[0];
    rule.role = role_of(columns[1]);
    // The third column means inputs for a source and patterns for the other roles. A source has to
    // name an input, since "-" is refused here as unknown.
    if (rule.role == StepRule::Role::Source) {
        static const std::set<std::string> inputs = {"image", "jpeg", "rec", "none"};
        rule.inputs = split(columns[2], ',');
        for (const std::string& input : rule.inputs) {
            if (inputs.count(input) == 0) refuse("unknown input \"" + input + "\"");
        }
    } else if (columns[2] != "-") {
        for (const std::string& intake : split(columns[2], ','))
            rule.takes.push_back(parse_intake(intake));
    }
    rule.gives = columns[3];
    check_gives(rule.gives);
    rule.size = columns[4];
    if (rule.size != "=" && rule.size.rfind("/", 0) != 0 && rule.size.rfind("x*", 0) != 0) {
        refuse("unknown size \"" + rule.size + "\"");
    }
    rule.flow = flow_of(columns[5]);
    read_needs(rule, columns[6]);
    // Everything from the eighth column on is a key. The dash stands for no keys only when it is
    // alone; beside other keys it goes to parse_key and is refused.
    if (!(columns.size() == 8 && columns[7] == "-")) {
        for (size_t i = 7; i < columns.size(); ++i) rule.keys.push_back(parse_key(columns[i]));
    }
    // after_step falls back on the absent value when a case leaves the key out, so a size key
    // without one would leave the new size unknown.
    if (rule.size != "=") {
        std::string keyName = rule.size[0] == '/' ? rule.size.substr(1) : rule.size.substr(2);
        bool known = std::any_of(rule.keys.begin(), rule.keys.end(), [&](const KeySpec& key) {
            return key.name == keyName && !key.absent.empty();
        });
        if (!known) refuse("size \"" + rule.size + "\" names no key with an absent value");
    }
    return rule;
}

StepTable::StepTable(const std::vector<StepList>& lists) {
    for (const StepList& list : lists) {
        std::vector<std::string> listed = listed_steps(list.definitions);
        std::ifstream in(list.table);
        if (!in)
            refuse("chain_fuzz: " + list.table +
                   " cannot be read; each steps.def needs one beside it");
        std::set<std::string> described;
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            // Counted before blank and comment lines are skipped, so that messages give the line
            // as an editor shows it.
            ++number;
            line = line.substr(0, line.find('#'));
            if (words(line).empty()) continue;
            StepRule rule;
            try {
                rule = parse_rule(line);
            } catch (const std::string& text) {
                refuse("chain_fuzz: " + list.table + ":" + std::to_string(number) + ": " + text);
            } catch (const char* text) {
                refuse("chain_fuzz: " + list.table + ":" + std::to_string(number) + ": " + text);
            }
            if (std::find(listed.begin(), listed.end(), rule.name) == listed.end()) {
                refuse("chain_fuzz: " + list.table + ":" + std::to_string(number) + ": step " +
                       rule.name + " is not listed in " + list.definitions);
            }
            if (!described.insert(rule.name).second) {
                refuse("chain_fuzz: " + list.table + ": two lines for step " + rule.name);
            }
            rule.library = list.library;
            all.push_back(rule);
        }
        // The reverse check: a listed step without a rule would otherwise never be used, and
        // nobody would notice.
        for (const std::string& name : listed) {
            if (described.count(name) == 0) {
                refuse("chain_fuzz: step " + name + " of " + list.definitions + " has no line in " +
                       list.table);
            }
        }
    }
    // Runs after all lists are loaded, so a step may name one from a later list.
    for (const StepRule& rule : all) {
        for (const std::string& needed : rule.after) {
            if (find(needed) == nullptr)
                refuse("chain_fuzz: step " + rule.name + " runs after unknown " + needed);
        }
    }
}

// Returns a pointer into the table's own vector, so it must not be kept beyond the table. If two
// lists describe the same name, the earlier list wins.
const StepRule* StepTable::find(const std::string& name) const {
    for (const StepRule& rule : all) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

std::vector<const StepRule*> StepTable::of_role(StepRule::Role role) const {
    std::vector<const StepRule*> found;
    for (const StepRule& rule : all) {
        if (rule.role == role) found.push_back(&rule);
    }
    return found;
}

// The source directory is a macro set by the build, so the tables are read from the source tree
// when the program runs.
std::vector<StepList> tree_step_lists() {
    const std::string source = CHAIN_FUZZ_SOURCE_DIR;
    return {
        {source + "/run/builtin_steps.def", source + "/run/builtin_steps.fuzz", ""},
        {source + "/pixworks/steps.def", source + "/pixworks/steps.fuzz", "libpixworks.so"},
        {source + "/gpuworks/steps.def", source + "/gpuworks/steps.fuzz", "libgpuworks.so"},
    };
}

}  // namespace chain_fuzz
