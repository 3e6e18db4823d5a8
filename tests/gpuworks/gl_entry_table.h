#pragma once

#include <string>
#include <vector>

#include "gl_api.h"

// Every wrapper of gl_entry_points.def, callable with value-initialised
// arguments (0, null), for tests that must reach all of them; `returnsZero`
// tells whether the call gave 0 (always true for void wrappers).
struct GlEntryCall {
    std::string name;
    bool guarded;
    bool (*callReturnsZero)();
};

template <class Result, class... Parameters>
bool call_with_zeros(Result (*wrapper)(Parameters...)) {
    if constexpr (std::is_void_v<Result>) {
        wrapper(Parameters()...);
        return true;
    } else {
        return wrapper(Parameters()...) == Result();
    }
}

inline const std::vector<GlEntryCall>& gl_entry_calls() {
    static const std::vector<GlEntryCall> calls = {
#define GL_ENTRY(guarded, Result, name, params, args) \
    {#name, guarded != 0, [] { return call_with_zeros(&gpu::name); }},
#include "gl_entry_points.def"
#undef GL_ENTRY
    };
    return calls;
}
