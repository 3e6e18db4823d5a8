#pragma once

#include <chrono>

// Scope timer of the reconstruction: notes the steady clock and a copy of
// the name (at most 255 characters) when made; when its scope ends (also by
// an exception) prints "<name> time <elapsed ms> ms" as one line on standard
// output and flushes it. Any thread.
class Stopwatch {
public:
    explicit Stopwatch(const char* name);
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;
    ~Stopwatch();

private:
    std::chrono::steady_clock::time_point start;
    char name[256];
};
