#pragma once

#include <string>

class psv;

// An optional String key "group"."key" of the stream header: true and the
// text in `value` when the group is a Struct holding a String of that name;
// false, `value` untouched, for anything else.
bool optional_string(const psv& header, const char* group, const char* key, std::string& value);
