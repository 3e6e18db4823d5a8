#pragma once

#include <map>
#include <string>
#include <vector>

// The fuzzer's alphabet: every step that a steps.def lists, with what its line
// in the steps.fuzz beside it says about it (the columns are explained at the
// top of pixworks/steps.fuzz). A step listed without a line, a line without a
// step and a line that cannot be read are refused when the table is loaded,
// so a new step brings its own line.
namespace chain_fuzz {

// What the frames of a stream are, as the generator follows them along a
// chain. Mesh items and items whose frame was removed carry no frame.
enum class Kind { Rgb, Yuyv, U16, Float, Half, Mesh, None };
enum class Form { Handle, Inline };

const char* kind_name(Kind kind);
// False for an unknown name.
bool kind_of(const std::string& name, Kind& kind);
// Whether items of the kind carry a frame.
bool has_frame(Kind kind);
// The "dataFormat" of a stream of the kind ("CPU::u_1x8"); null for none.
const char* data_format_of(Kind kind);

// The stream a step sees: its frames' kind, form and size, the frame count.
struct StreamState {
    Kind kind = Kind::None;
    Form form = Form::Handle;
    int width = 0;
    int height = 0;
    int frames = 0;
};

// Integer arithmetic over W, H, S (the smaller side) and N (frames):
// integers, + - * / (by 0 as by 1) and parentheses. Throws a text for
// anything else.
long long evaluate(const std::string& expression, const StreamState& state);

// One key a step reads, from its "keys" column.
struct KeySpec {
    enum class Type { Int, Float, String };
    std::string name;  // "down1.factor", or "cpu_base" at the top of the block
    Type type = Type::Int;
    bool optional = false;
    bool lenient = false;                     // another type is taken as absent
    std::string low, high;                    // range bounds (Int, Float)
    bool lowRefused = false;                  // low - 1 is refused at set-up
    bool highRefused = false;                 // high + 1 is refused at set-up
    std::vector<std::string> choices;         // values to choose from; "input" names the input
    std::vector<std::string> failingChoices;  // values the step fails on (written !value)
    std::string absent;                       // the step's value when the key is absent
};

// A pattern of the "takes" column.
struct Intake {
    bool anyKind = true;
    Kind kind = Kind::None;
    bool anyForm = true;
    Form form = Form::Handle;
};

struct StepRule {
    enum class Role { Source, Step, Head, Off };
    enum class Flow { Pass, Keep, History, Alter };
    std::string name;
    std::string library;  // the file a configuration preloads; "" for `run` itself
    Role role = Role::Off;
    std::vector<std::string> inputs;  // sources: image, jpeg, rec, none
    std::vector<Intake> takes;        // steps: empty takes every item
    std::string gives;                // as written
    std::string size;                 // as written
    Flow flow = Flow::Keep;
    std::vector<std::string> after;
    std::vector<std::string> libraries;  // further libraries the stage loads
    bool listener = false;
    bool device = false;                // needs a camera
    bool recycled = false;              // a source whose frames the steps after it write
    bool mayFail = false;               // fails on frames in ways the table does not follow
    bool framed = false;                // a replay that fails on recorded items without frames
    bool itemKeys = false;              // reads its keys at each data item, not at set-up
    bool single = false;                // one per process: a second is refused when it is made
    int minimumSide = 1;                // the frames it takes at the least, a side
    std::vector<std::string> declares;  // keys it adds to items, failing where one is
    std::vector<std::string> exports;
    std::vector<KeySpec> keys;

    // Whether the step is a frame step taking the stream as it is.
    bool fits(const StreamState& state) const;
    // The stream after the step (key values by name, for the size column).
    StreamState after_step(const StreamState& state,
                           const std::map<std::string, std::string>& values) const;
};

// A steps.def, the steps.fuzz beside it and the library both describe.
struct StepList {
    std::string definitions;  // path of the steps.def (or builtin_steps.def)
    std::string table;        // path of its steps.fuzz
    std::string library;      // preload name of the library; "" for `run`
};

class StepTable {
public:
    // Throws a text naming the file and line of the first problem.
    explicit StepTable(const std::vector<StepList>& lists);

    const std::vector<StepRule>& rules() const { return all; }
    // Null when no list names the step.
    const StepRule* find(const std::string& name) const;
    std::vector<const StepRule*> of_role(StepRule::Role role) const;

private:
    std::vector<StepRule> all;
};

// The lists of the built tree (paths from the build).
std::vector<StepList> tree_step_lists();

// Parses one line of a steps.fuzz (without comment); throws a text.
StepRule parse_rule(const std::string& line);

// The value of a key's "absent" bound or choice as the generator wrote it,
// e.g. "2" for "int 2".
std::string value_text(const std::string& typed);

}  // namespace chain_fuzz
