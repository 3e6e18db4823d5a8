#pragma once

#include <iostream>
#include <sstream>

// One diagnostic line, collected here and written to the stream in one
// unformatted write when the object ends: stage threads print at the same
// time, and formatted output straight into std::cout would share its field
// width between them. Use as a temporary, ConsoleLine() << ... ; or as a
// local when the line is composed in several statements. Any thread.
class ConsoleLine {
public:
    explicit ConsoleLine(std::ostream& target = std::cout) : target(target) {}
    ConsoleLine(const ConsoleLine&) = delete;
    ConsoleLine& operator=(const ConsoleLine&) = delete;
    ~ConsoleLine();

    template <class T>
    ConsoleLine& operator<<(const T& value) {
        text << value;
        return *this;
    }
    // std::flush and std::endl flush the target after the write.
    ConsoleLine& operator<<(std::ostream& (*manipulator)(std::ostream&));

private:
    std::ostream& target;
    std::ostringstream text;
    bool flush = false;
};
