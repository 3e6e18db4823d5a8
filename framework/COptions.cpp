/*
 * Picks options out of the command line by name, one Parse call at a time. Each Parse records a
 * usage line, sets the default and lets takeValue remove the option and its value from args;
 * whatever remains there is what Usage calls unknown. Usage therefore belongs after the last Parse
 * call: before it, options not yet asked for would be listed as unknown and the table would lack
 * their lines.
 */
#include "COptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace {

// "%d" semantics: optional blanks and sign, then digits; the rest is ignored.
bool leading_int(const std::string& text, int& result) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Parsed as long long so that a number beyond int is noticed: "3000000000" is refused, "12abc"
    // gives 12, and "abc" leaves end at start and is refused. result is untouched on refusal.
    long long number = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
    result = static_cast<int>(number);
    return true;
}

}  // namespace

COptions::COptions(int argc, const char* const* argv) {
    if (argc > 0 && argv != nullptr && argv[0] != nullptr) progName = argv[0];
    // A null argument becomes an empty string, so names and values keep their places.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

// value only selects the getTypename overload, so it need not be set yet when Parse passes it.
template <class T>
void COptions::addUsageLine(const char* name, const T& value, const char* comment,
                            const T& defaultValue) {
    std::ostringstream line;
    line << std::left << std::setw(20) << name << std::setw(20) << getTypename(value)
         << std::setw(20) << comment << std::setw(20) << defaultValue;
    usageLines.push_back(line.str());
}

bool COptions::takeValue(const char* name, std::string& text) {
    // Takes the first occurrence; a repeated option stays in args and is later listed as unknown.
    auto option = std::find(args.begin(), args.end(), name);
    if (option == args.end()) return false;
    if (option + 1 == args.end()) {
        errors.emplace_back("\nUncomplete parm error:");
        errors.emplace_back(name);
        errors.emplace_back("\n");
        // Removed as well, so that an option without its value is reported once, as incomplete,
        // and not also as unknown.
        args.erase(option);
        return false;
    }
    // Copied before the erase, which invalidates the iterator.
    text = *(option + 1);
    args.erase(option, option + 2);
    return true;
}

void COptions::Parse(const char* name, std::string& value, const char* comment,
                     std::string defaultValue) {
    addUsageLine(name, value, comment, defaultValue);
    value = defaultValue;
    std::string text;
    if (takeValue(name, text)) value = text;
}

void COptions::Parse(const char* name, int& value, const char* comment, int defaultValue) {
    addUsageLine(name, value, comment, defaultValue);
    value = defaultValue;
    std::string text;
    int number = 0;
    // Text that is no int keeps the default, though the option counts as taken.
    if (takeValue(name, text) && leading_int(text, number)) value = number;
}

void COptions::Usage(const char* message) {
    std::ostream& out = std::cerr;
    out << "\n" << (message != nullptr ? message : "") << "\n";
    if (!args.empty()) {
        out << "Unknow Parametr(s) : ";
        for (const std::string& arg : args) out << arg << " ";
        out << "\n";
    }
    if (!errors.empty()) {
        for (const std::string& error : errors) out << error << " ";
        out << "\n";
    }
    out << "\nUsage : " << progName << "\n";
    out << std::left << std::setw(20) << "Option String" << std::setw(20) << "Type Of Argument"
        << std::setw(20) << "Comment" << std::setw(20) << "Default Value"
        << "\n\n";
    for (const std::string& line : usageLines) out << line << " \n";
    out.flush();
}

const char* getTypename(const int&) { return "int"; }
const char* getTypename(const float&) { return "float"; }
const char* getTypename(const double&) { return "double"; }
const char* getTypename(const std::string&) { return "string"; }
const char* getTypename(const bool&) { return "bool"; }
