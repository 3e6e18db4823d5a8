#pragma once

#include <string>

// The steps' diagnostic line on standard output: the value right-aligned in a
// field of 15 characters (a longer value is printed whole), a blank, the tag
// and a newline. Each line is written at once, so lines of stages that print
// together do not mix.
void trace_line(const std::string& value, const std::string& tag);

// The trace line of a text constant: the text, and the text in double
// quotation marks as the tag.
void trace_text(const std::string& text);

// Called inside a catch block: prints the exception being handled as a trace
// line, a thrown text as "<text> err" and anything else as the trace line of
// "Error ". The exception is not rethrown.
void trace_caught();
