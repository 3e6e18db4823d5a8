/*
 * Throws a const char* message in which text replaces the first %s of format. The message lives in
 * a string per thread, so a caught pointer holds only until that thread's next err.
 */
#include "err.h"

#include <cstring>
#include <string>

namespace {

thread_local std::string message;

}  // namespace

void err(const char* format, const char* text) {
    if (!format) format = "";
    if (!text) text = "";
    const char* slot = std::strstr(format, "%s");
    if (slot) {
        message.assign(format, static_cast<size_t>(slot - format));
        message.append(text);
        message.append(slot + 2);
    } else {
        message.assign(format);
    }
    throw static_cast<const char*>(message.c_str());
}
