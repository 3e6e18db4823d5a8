#pragma once

#include <iomanip>

#include "ConsoleLine.h"
#include "recon_context.h"
#include "trace_line.h"

// The reconstruction's value line: the value right-aligned in 15 characters,
// then the tag (which starts with a blank) and a line end, written as one
// line. Text lines (the text, a blank, the text in quotes) are trace_text.
template <class T>
void traceValue(const T& value, const char* tag) {
    ConsoleLine() << std::setw(15) << value << tag << '\n';
}

// The value line and the text line only while the debug switch is on.
template <class T>
void debugValue(const T& value, const char* tag) {
    if (getDebugMode() != 0) traceValue(value, tag);
}
inline void debugText(const char* text) {
    if (getDebugMode() != 0) trace_text(text);
}
