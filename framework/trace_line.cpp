/*
 * Writes trace lines with the value padded to at least 15 columns, followed by a tag. trace_caught
 * must run while an exception is being handled: it rethrows that exception to sort it by type, and
 * with none active the bare throw ends the program.
 */
#include "trace_line.h"

#include <iomanip>

#include "ConsoleLine.h"

void trace_line(const std::string& value, const std::string& tag) {
    ConsoleLine() << std::setw(15) << value << ' ' << tag << '\n' << std::flush;
}

void trace_text(const std::string& text) { trace_line(text, "\"" + text + "\""); }

void trace_caught() {
    try {
        throw;
    } catch (const char* text) {
        trace_line(text != nullptr ? text : "", "err");
    } catch (...) {
        trace_text("Error ");
    }
}
