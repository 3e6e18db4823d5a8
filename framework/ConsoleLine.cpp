/*
 * Gathers the pieces of a line in memory and writes them at once from the destructor, under one
 * shared lock, so that lines from several threads do not mix.
 */
#include "ConsoleLine.h"

#include <mutex>
#include <string>

namespace {
std::mutex consoleMutex;
}  // namespace

ConsoleLine& ConsoleLine::operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    using Manipulator = std::ostream& (*)(std::ostream&);
    // Applied to text, these would not reach the target, so the wish is noted for the destructor.
    if (manipulator == static_cast<Manipulator>(std::flush) ||
        manipulator == static_cast<Manipulator>(std::endl)) {
        flush = true;
        if (manipulator == static_cast<Manipulator>(std::endl)) text << '\n';
        return *this;
    }
    manipulator(text);
    return *this;
}

ConsoleLine::~ConsoleLine() {
    const std::string line = text.str();
    std::lock_guard<std::mutex> lock(consoleMutex);
    target.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (flush) target.flush();
}
