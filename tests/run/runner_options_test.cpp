/*
 * Checks how the command line of `run` becomes global settings, leftover arguments and error
 * texts, and how the usage report is laid out. parse() builds an argument vector, lets
 * parse_run_options() fill the globals such as port and configFileName, and hands back the
 * COptions object for inspection. The globals outlive a test case, so each parse is expected to
 * put the defaults back where an option is absent. The usage tests compare table lines and the
 * complete text sent to std::cerr character by character.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "COptions.h"
#include "run_options.h"

namespace {

// Parses `arguments` (after the program name "run") with the options of `run`.
COptions parse(const std::vector<std::string>& arguments) {
    // The pointers borrow the text of `arguments`, which therefore has to stay alive while the
    // options are parsed.
    std::vector<const char*> argv{"run"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    COptions options(static_cast<int>(argv.size()), argv.data());
    parse_run_options(options);
    return options;
}

}  // namespace

TEST(RunnerOptions, ConsumesFirstOccurrencesAndKeepsWhatItCannotUse) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> leftArgs;
        std::vector<std::string> errors;
        std::string config;
        int port;
        int level;
    };
    const std::vector<Case> cases = {
        {"no arguments", {}, {}, {}, "mork.txt", 0, 0},
        {"all options",
         {"-in", "a", "-c", "b", "-port", "7", "-export", "e", "-out", "o", "-v", "3"},
         {},
         {},
         "b",
         7,
         3},
        {"option without value",
         {"-c"},
         {},
         {"\nUncomplete parm error:", "-c", "\n"},
         "mork.txt",
         0,
         0},
        {"unknown option with value", {"-x", "5"}, {"-x", "5"}, {}, "mork.txt", 0, 0},
        {"repeated option", {"-v", "1", "-v", "2"}, {"-v", "2"}, {}, "mork.txt", 0, 1},
        {"int that is no number", {"-port", "abc"}, {}, {}, "mork.txt", 0, 0},
        {"int followed by text", {"-port", "12abc"}, {}, {}, "mork.txt", 12, 0},
        {"int out of range", {"-port", "99999999999"}, {}, {}, "mork.txt", 0, 0},
    };
    // After the case with all options the next one expects "mork.txt", 0 and 0 again, so a value
    // left in the globals by an earlier case would show up here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptions options = parse(c.arguments);
        EXPECT_EQ(options.args, c.leftArgs);
        EXPECT_EQ(options.errors, c.errors);
        EXPECT_EQ(configFileName, c.config);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(bDebugLevel, c.level);
        EXPECT_EQ(options.progName, "run");
    }
}

TEST(RunnerOptions, UsageLinesAreFourLeftAlignedFieldsOfWidthTwenty) {
    COptions options = parse({});
    // Ends the test if the table has another length, because the lines below index into it.
    ASSERT_EQ(options.usageLines.size(), 6u);
    EXPECT_EQ(options.usageLines[1],
              "-c                  string               Config File         mork.txt            ");
    EXPECT_EQ(options.usageLines[2],
              "-port               int                  listen port        0                   ");
    // An empty default value is padded as well, so this row still ends in 20 spaces.
    EXPECT_EQ(
        options.usageLines[3],
        "-export             string                exportFileName        " + std::string(20, ' '));
}

TEST(RunnerOptions, UsageReportListsUnknownArgumentsErrorsAndTable) {
    COptions options = parse({"-zz", "1", "-c"});
    ASSERT_EQ(options.args, std::vector<std::string>({"-zz", "1"}));
    std::ostringstream captured;
    std::streambuf* saved = std::cerr.rdbuf(captured.rdbuf());
    options.Usage("Parse Error");
    std::cerr.rdbuf(saved);
    // Left alignment is a state of the stream, not of its buffer, so putting the buffer back does
    // not undo it for later output.
    std::cerr << std::right;

    std::ostringstream expected;
    expected << "\nParse Error\n"
             << "Unknow Parametr(s) : -zz 1 \n"
             << "\nUncomplete parm error: -c \n \n"
             << "\nUsage : run\n"
             << std::left << std::setw(20) << "Option String" << std::setw(20) << "Type Of Argument"
             << std::setw(20) << "Comment" << std::setw(20) << "Default Value"
             << "\n\n";
    for (const std::string& line : options.usageLines) expected << line << " \n";
    EXPECT_EQ(captured.str(), expected.str());
}

TEST(RunnerOptions, TypeNamesForTheUsageTable) {
    int i = 0;
    float f = 0;
    double d = 0;
    std::string s;
    bool b = false;
    EXPECT_STREQ(getTypename(i), "int");
    EXPECT_STREQ(getTypename(f), "float");
    EXPECT_STREQ(getTypename(d), "double");
    EXPECT_STREQ(getTypename(s), "string");
    EXPECT_STREQ(getTypename(b), "bool");
}
