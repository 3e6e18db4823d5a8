#pragma once

#include <string>

#include "namespace.h"

// Runs `call` and returns the text it throws, or "" when it throws nothing.
template <class F>
std::string thrown(F&& call) {
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// A handle of a new, empty Struct.
inline psv struct_handle() {
    psv p;
    p.init(Struct);
    return p;
}
