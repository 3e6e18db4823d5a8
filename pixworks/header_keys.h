#pragma once

#include <string>

class psv;

// Reading a step's keys from the stream header. A required key is read with
// psv's own lookups, whose "[%s] not found" names the missing member.

// An optional Int key "group"."key": the fallback when the group or the key is
// missing or holds another type.
int optional_int(const psv& header, const char* group, const char* key, int fallback);

// Refuses a set-up value below `minimum`: throws "<step>: [<key>] is <value>,
// it must be at least <minimum>".
void require_at_least(const char* step, const std::string& key, int value, int minimum);

// Refuses a set-up value outside first..last, with the same kind of message.
void require_within(const char* step, const std::string& key, int value, int first, int last);
