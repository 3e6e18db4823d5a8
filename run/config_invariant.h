#pragma once

// Always-on check of an invariant of the configuration reader's own code (not
// of its input): a broken one prints the condition with file and line on
// standard error, flushes both output streams and aborts.
#define CONFIG_INVARIANT(condition) \
    ((condition) ? static_cast<void>(0) : config_invariant_failed(#condition, __FILE__, __LINE__))

[[noreturn]] void config_invariant_failed(const char* condition, const char* file, int line);
