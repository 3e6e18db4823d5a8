#pragma once

#include <functional>
#include <string>

// The text that `action` throws; empty when it throws nothing.
inline std::string thrown_text(const std::function<void()>& action) {
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "";
}
