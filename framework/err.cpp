#include "err.h"

#include <cstring>

namespace {

constexpr size_t kMessageSize = 256;

thread_local char message[kMessageSize];

}  // namespace

void err(const char* format, const char* text) {
    if (!format) format = "";
    if (!text) text = "";
    size_t used = 0;
    auto append = [&](const char* from, size_t count) {
        size_t room = kMessageSize - 1 - used;
        if (count > room) count = room;
        std::memcpy(message + used, from, count);
        used += count;
    };
    const char* slot = std::strstr(format, "%s");
    if (slot) {
        append(format, static_cast<size_t>(slot - format));
        append(text, std::strlen(text));
        append(slot + 2, std::strlen(slot + 2));
    } else {
        append(format, std::strlen(format));
    }
    message[used] = '\0';
    throw static_cast<const char*>(message);
}
