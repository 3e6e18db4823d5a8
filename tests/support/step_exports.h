#pragma once

// Expands a step list (STEPS_DEF) into the step-library interface: per step
// "create_", "getTypeIn" and "getTypeOut" + name, extern "C" and visible.
// set_handles comes with the handle functions.
#include <memory>
#include <string>

#include "cChain.h"

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

#define STEP(stepName, factory)                                                    \
    TEST_EXPORT cChain* create_##stepName() { return factory; }                    \
    TEST_EXPORT const char* getTypeIn##stepName() {                                \
        static const std::string type = std::unique_ptr<cChain>(factory)->typeIn;  \
        return type.c_str();                                                       \
    }                                                                              \
    TEST_EXPORT const char* getTypeOut##stepName() {                               \
        static const std::string type = std::unique_ptr<cChain>(factory)->typeOut; \
        return type.c_str();                                                       \
    }
