/*
 * Prints trace lines to stdout, each assembled first so that it goes out in one insertion.
 */
#include "trace_line.h"

#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>

void trace_line(const std::string& value, const std::string& tag) {
    std::ostringstream line;
    line << std::setw(15) << value << ' ' << tag << '\n';
    std::cout << line.str() << std::flush;
}

void trace_text(const std::string& text) { trace_line(text, "\"" + text + "\""); }

// Call only while an exception is being handled: the bare rethrow terminates the process
// otherwise.
void trace_caught() {
    try {
        throw;
    } catch (const char* text) {
        trace_line(text != nullptr ? text : "", "err");
    } catch (...) {
        trace_text("Error ");
    }
}
