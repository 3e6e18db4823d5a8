#pragma once

#include <iostream>
#include <sstream>

// Standard output (std::cout) swallowed while the measured code prints its
// lines; restored when the object ends.
class Quiet {
public:
    Quiet() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
    ~Quiet() { std::cout.rdbuf(saved); }

private:
    std::ostringstream sink;
    std::streambuf* saved;
};
