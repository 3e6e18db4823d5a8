#pragma once

#include <iomanip>

#include "ConsoleLine.h"

// The reconstruction's value line: the value right-aligned in 15 characters,
// then the tag (which starts with a blank) and a line end, written as one
// line. Text lines (the text, a blank, the text in quotes) are trace_text.
template <class T>
void traceValue(const T& value, const char* tag) {
    ConsoleLine() << std::setw(15) << value << tag << '\n';
}
