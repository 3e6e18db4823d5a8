/*
 * Times a scope with the steady clock: the constructor copies the label into a fixed buffer, cut
 * to fit and terminated, and the destructor prints the elapsed milliseconds.
 */
#include "Stopwatch.h"

#include <cstring>

#include "ConsoleLine.h"

Stopwatch::Stopwatch(const char* text) : start(std::chrono::steady_clock::now()) {
    std::strncpy(name, text != nullptr ? text : "", sizeof name - 1);
    name[sizeof name - 1] = '\0';
}

Stopwatch::~Stopwatch() {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    ConsoleLine() << name << " time " << ms << " ms\n" << std::flush;
}
