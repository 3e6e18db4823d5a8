#pragma once

#include <string>

class psv;

// Reading a step's keys from the stream header and writing members back.
// Refusals name the step and the key.

// A required Int or String member `key` of `block`: "[%s] not found" when
// missing; a member of another type throws "<step>: [<key>] <type error>".
int setup_int(const psv& block, const char* key, const char* step);
std::string setup_string(const psv& block, const char* key, const char* step);

// An optional Int key "group"."key": the fallback when the group or the key is
// missing or holds another type.
int optional_int(const psv& header, const char* group, const char* key, int fallback);

// An optional String key "group"."key": true and the text in `value` when the
// group is a Struct holding a String of that name; false, `value` untouched,
// for anything else.
bool optional_string(const psv& header, const char* group, const char* key, std::string& value);

// Refuses a set-up value below `minimum`: throws "<step>: [<key>] is <value>,
// it must be at least <minimum>".
void require_at_least(const char* step, const std::string& key, int value, int minimum);

// Refuses a set-up value outside first..last, with the same kind of message.
void require_within(const char* step, const std::string& key, int value, int first, int last);

// Sets the Int member `key`, declaring it when missing (a member of another
// type is replaced).
void set_int_member(psv& item, const char* key, int value);
