#pragma once

// What the pixworks tests share: the library loaded once, item helpers and
// captured standard output.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StepBase.h"
#include "cNameSpace.h"
#include "event_type.h"
#include "step_harness.h"

// pixworks, loaded as `run` loads it.
inline const StepLibrary& pixworks() {
    static StepLibrary library(PIXWORKS_LIBRARY);
    return library;
}

// Standard output of `action`.
inline std::string stdout_of(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    try {
        action();
    } catch (const char* text) {
        std::string output = testing::internal::GetCapturedStdout();
        ADD_FAILURE() << "thrown: " << text << "\noutput: " << output;
        return output;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// The text thrown by `action`, or "" when it throws nothing.
inline std::string thrown_by(const std::function<void()>& action) {
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "";
}

// A struct member group of a header: header.group.key = value.
inline void set_group_int(psv& header, const char* group, const char* key, int value) {
    if (!header.isFound(group)) {
        psv members;
        members.init(Struct);
        header.declare(group, members.rNs(), true);
    }
    header[group].declare(key, value, true);
}

inline void set_group_string(psv& header, const char* group, const char* key, const std::string& value) {
    if (!header.isFound(group)) {
        psv members;
        members.init(Struct);
        header.declare(group, members.rNs(), true);
    }
    header[group].declare(key, value, true);
}

// The StepBase part of a step made by pixworks (every step but "test").
inline StepBase& step_base(StepUnderTest& step) { return static_cast<StepBase&>(*step.step); }
