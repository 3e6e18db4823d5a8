#pragma once

#include <string>
#include <vector>

// Command-line parser of the programs (`run`, `glance`). Each Parse call
// declares one option, adds its line to the usage table and consumes the
// option's first occurrence and its value from `args`. Whatever is left in `args` afterwards (unknown arguments,
// repeated options) and every option without a value (`errors`) make the
// command line unusable; Usage reports them with the table. Main thread only.
class COptions {
public:
    COptions(int argc, const char* const* argv);

    // String option: the value is stored as given.
    void Parse(const char* name, std::string& value, const char* comment, std::string defaultValue);
    // Int option: the value is read like "%d" (leading digits count, trailing
    // text is ignored); a value that is not a number, or lies outside the int
    // range, keeps the default.
    void Parse(const char* name, int& value, const char* comment, int defaultValue);

    // Prints the message, the unconsumed arguments, the errors and the usage
    // table to standard error.
    void Usage(const char* message);

    std::vector<std::string> args;
    std::string progName;
    std::vector<std::string> usageLines;
    std::vector<std::string> errors;

private:
    template <class T>
    void addUsageLine(const char* name, const T& value, const char* comment, const T& defaultValue);
    // Removes the option and returns its value; false when the option is absent
    // or has no value (then recorded in `errors`).
    bool takeValue(const char* name, std::string& text);
};

// Type names for the usage table.
const char* getTypename(const int&);
const char* getTypename(const float&);
const char* getTypename(const double&);
const char* getTypename(const std::string&);
const char* getTypename(const bool&);
