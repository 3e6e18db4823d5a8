#pragma once

#include <string>

// Throws (through err) the text "[name] rule": a configuration value that
// breaks a rule of the language. Names longer than 64 bytes are cut so that
// the rule always fits in the message.
[[noreturn]] void fail_config(const std::string& name, const std::string& rule);

// A value as shown in such a rule, with six significant digits ("3e+09", "nan").
std::string number_text(double value);
