/*
 * Reads typed settings from nested structs under three policies. The setup_ functions insist on
 * the key and its type; the optional_ ones accept a missing group or key but throw on a wrong
 * type; the lenient_ ones treat both as absent. read_key_group builds on the lenient lookup, the
 * require_ functions check values already read, and set_int_member writes one. Complaints built
 * here are thrown by err as text naming the step and the key.
 */
#include "header_keys.h"

#include "cNameSpace.h"
#include "err.h"
#include "psv.h"

namespace {

const char* type_word(eType type) {
    return is_valid_type(type) ? cNameSpace::fullTypeName[type] : "unknown";
}

[[noreturn]] void refuse_type(const char* step, const std::string& key, eType found, eType wanted) {
    // The text is passed as the argument rather than the format, so a %s inside a key stays as
    // written. err copies it before throwing, so the temporary string may end here.
    err("%s", (std::string(step) + ": [" + key + "] is of type " + type_word(found) +
               ", it must be of type " + type_word(wanted))
                  .c_str());
}

// The member `key` of `block`, which must hold `type`.
psv required_member(const psv& block, const char* key, eType type, const char* step) {
    psv value = block[key];
    // Types must match exactly; nothing is converted, so a Short is refused where an Int is
    // wanted.
    if (value.type() != type) refuse_type(step, key, value.type(), type);
    return value;
}

// The member "group"."key" into `value`: false when the group or the key is
// missing.
bool optional_member(const psv& header, const char* group, const char* key, eType type,
                     const char* step, psv& value) {
    psv members;
    if (!header.find(group, members)) return false;
    // Unlike a missing group, a group that is not a struct is an error, because no key could be
    // looked up in it.
    if (members.type() != Struct) refuse_type(step, group, members.type(), Struct);
    if (!members.find(key, value)) return false;
    if (value.type() != type) refuse_type(step, std::string(group) + "." + key, value.type(), type);
    return true;
}

}  // namespace

int setup_int(const psv& block, const char* key, const char* step) {
    return required_member(block, key, Int, step).rInt();
}

// Returns a copy of the text, because the handle it is read through ends with this statement.
std::string setup_string(const psv& block, const char* key, const char* step) {
    return required_member(block, key, String, step).rString();
}

// The result is a reference, not a handle of its own, so use it only while header keeps that
// group.
const psv& setup_group(const psv& header, const char* group, const char* step) {
    const psv& members = header[group];
    if (members.type() != Struct) refuse_type(step, group, members.type(), Struct);
    return members;
}

int optional_int(const psv& header, const char* group, const char* key, int fallback,
                 const char* step) {
    psv value;
    return optional_member(header, group, key, Int, step, value) ? value.rInt() : fallback;
}

float optional_float(const psv& header, const char* group, const char* key, float fallback,
                     const char* step) {
    psv value;
    return optional_member(header, group, key, Float, step, value) ? value.rFloat() : fallback;
}

// value is written only on success, so a caller can put its default there beforehand.
bool optional_string(const psv& header, const char* group, const char* key, std::string& value,
                     const char* step) {
    psv member;
    if (!optional_member(header, group, key, String, step, member)) return false;
    value = member.rString();
    return true;
}

namespace {

// "group"."key" of `type` into `value`: false for anything else.
bool lenient_member(const psv& header, const char* group, const char* key, eType type, psv& value) {
    psv members;
    if (!header.find(group, members) || members.type() != Struct) return false;
    // find may have set value even when the type is wrong, so callers read it only after a true
    // result.
    return members.find(key, value) && value.type() == type;
}

}  // namespace

bool lenient_string(const psv& header, const char* group, const char* key, std::string& value) {
    psv member;
    if (!lenient_member(header, group, key, String, member)) return false;
    value = member.rString();
    return true;
}

int lenient_int(const psv& header, const char* group, const char* key, int fallback) {
    psv member;
    return lenient_member(header, group, key, Int, member) ? member.rInt() : fallback;
}

float lenient_float(const psv& header, const char* group, const char* key, float fallback) {
    psv member;
    return lenient_member(header, group, key, Float, member) ? member.rFloat() : fallback;
}

// Reads the keys in the order given and stops at the first that is missing or of another type.
// With keys a, b, c and no b, a is set, b and c keep their former values, and the result is 1. A
// missing group gives 0.
int read_key_group(const psv& header, const char* group, std::initializer_list<GroupedKey> keys) {
    int read = 0;
    for (const GroupedKey& grouped : keys) {
        // The kind of pointer decides both the type looked for and the branch below; std::get for
        // the other kind would throw.
        const bool isInt = std::holds_alternative<int*>(grouped.value);
        psv member;
        if (!lenient_member(header, group, grouped.key, isInt ? Int : Float, member)) break;
        if (isInt) {
            *std::get<int*>(grouped.value) = member.rInt();
        } else {
            *std::get<float*>(grouped.value) = member.rFloat();
        }
        ++read;
    }
    return read;
}

// The minimum itself is accepted.
void require_at_least(const char* step, const std::string& key, int value, int minimum) {
    if (value >= minimum) return;
    err("%s", (std::string(step) + ": [" + key + "] is " + std::to_string(value) +
               ", it must be at least " + std::to_string(minimum))
                  .c_str());
}

// Both ends belong to the range: for 1 to 4, the values 1 and 4 pass, and 9 gives "is 9, it must
// lie in 1 to 4", followed by the reason if there is one.
void require_within(const char* step, const std::string& key, int value, int first, int last,
                    const std::string& reason) {
    if (value >= first && value <= last) return;
    err("%s", (std::string(step) + ": [" + key + "] is " + std::to_string(value) +
               ", it must lie in " + std::to_string(first) + " to " + std::to_string(last) +
               (reason.empty() ? "" : ": " + reason))
                  .c_str());
}

void set_int_member(psv& item, const char* key, int value) {
    psv member;
    // Members are found by name alone, so one of another type would occupy the place of the Int
    // and has to go first.
    if (item.find(key, member) && member.type() != Int) item.remove(key, true);
    item.declare(key, value, false);
    // Needed for an Int member that was there already, which declare does not overwrite.
    item[key].rInt() = value;
}
