/*
 * Puts configuration errors into words and throws them through err.
 */
#include "config_failure.h"

#include <cstdio>

#include "err.h"

void fail_config(const std::string& name, const std::string& rule) {
    constexpr size_t kMaxShownName = 64;
    std::string shown = name.size() > kMaxShownName ? name.substr(0, kMaxShownName) + "..." : name;
    std::string message = "[" + shown + "] " + rule;
    // Passed as an argument, not as the format, so a percent sign in a name stays plain text.
    err("%s", message.c_str());
}

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}
