#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
#include <vector>

// Initialises the benchmark library with `defaults` ahead of the command
// line's own options, which come later and win. Returns false when the
// command line holds an option the library does not know (it has said so).
inline bool initialize_with_defaults(int argc, char** argv,
                                     std::initializer_list<const char*> defaults) {
    // The library may keep pointers into the arguments for the whole run.
    static std::vector<std::string> flags;
    static std::vector<char*> args;
    flags.assign(defaults.begin(), defaults.end());
    args = {argv[0]};
    for (std::string& flag : flags) args.push_back(flag.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}
