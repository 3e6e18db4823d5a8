#pragma once

#include <initializer_list>
#include <string>
#include <variant>

class psv;

// Reading a step's keys from the stream header and writing members back.
// Refusals name the step and the key; a member of another type is refused
// with the type found: "<step>: [<key>] is of type float, it must be of type
// int" (types in the words of the configuration language).

// A required Int or String member `key` of `block`: "[%s] not found" when
// missing; a member of another type is refused.
int setup_int(const psv& block, const char* key, const char* step);
std::string setup_string(const psv& block, const char* key, const char* step);

// The required Struct member `group` of `header`: "[%s] not found" when
// missing; a member of another type is refused.
const psv& setup_group(const psv& header, const char* group, const char* step);

// An optional key "group"."key": the fallback (false and `value` untouched
// for a String) when the group or the key is missing. A group that is no
// Struct and a key of another type are refused, named "group.key".
int optional_int(const psv& header, const char* group, const char* key, int fallback,
                 const char* step);
float optional_float(const psv& header, const char* group, const char* key, float fallback,
                     const char* step);
bool optional_string(const psv& header, const char* group, const char* key, std::string& value,
                     const char* step);

// The keys whose failures stay silent on purpose: the item-file steps take a
// name that cannot be read ("save"."name", "load"."name": no group, no key, a
// group or name of another type) as no name, cply swallows a failed read of
// "export_obj"."image_width", and the edge-image steps read their keys
// default-first. lenient_string: true and the text in `value`
// for a String "group"."key"; false, `value` untouched, for anything else.
// lenient_int: the Int "group"."key", or `fallback` for anything else.
// lenient_float: the Float "group"."key", or `fallback` for anything else (an
// Int included), for the edge-image steps, whose keys keep their defaults
// unless given in their own type.
bool lenient_string(const psv& header, const char* group, const char* key, std::string& value);
int lenient_int(const psv& header, const char* group, const char* key, int fallback);
float lenient_float(const psv& header, const char* group, const char* key, float fallback);

// One key of a group read by read_key_group: an Int into *int or a Float
// into *float. The variable holds the key's default before the read.
struct GroupedKey {
    const char* key;
    std::variant<int*, float*> value;
};

// Reads the keys "group"."key" in the order given, as one group of guarded
// reads: each key read takes its value, and the group ends silently at the
// first read that fails (no Struct "group", the key missing or of another
// type), so the keys from there on keep their defaults. The number of keys
// read (those before the failure).
int read_key_group(const psv& header, const char* group, std::initializer_list<GroupedKey> keys);

// Refuses a set-up value below `minimum`: throws "<step>: [<key>] is <value>,
// it must be at least <minimum>".
void require_at_least(const char* step, const std::string& key, int value, int minimum);

// Refuses a set-up value outside first..last: throws "<step>: [<key>] is
// <value>, it must lie in <first> to <last>", followed by ": <reason>" when
// a reason is given.
void require_within(const char* step, const std::string& key, int value, int first, int last,
                    const std::string& reason = "");

// Sets the Int member `key`, declaring it when missing (a member of another
// type is replaced).
void set_int_member(psv& item, const char* key, int value);
