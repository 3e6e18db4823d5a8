#include "header_keys.h"

#include "cNameSpace.h"
#include "err.h"
#include "psv.h"

namespace {

// The member `key` of `block`, which must hold `type`.
psv typed_member(const psv& block, const char* key, eType type, const char* step) {
    psv value = block[key];
    if (value.type() != type) {
        try {
            type == Int ? static_cast<void>(value.rInt()) : static_cast<void>(value.rString());
        } catch (const char* text) {
            err("%s", (std::string(step) + ": [" + key + "] " + text).c_str());
        }
    }
    return value;
}

}  // namespace

int setup_int(const psv& block, const char* key, const char* step) {
    return typed_member(block, key, Int, step).rInt();
}

std::string setup_string(const psv& block, const char* key, const char* step) {
    return typed_member(block, key, String, step).rString();
}

int optional_int(const psv& header, const char* group, const char* key, int fallback) {
    psv groupValue;
    psv keyValue;
    if (header.type() != Struct || !header.find(group, groupValue) || groupValue.type() != Struct) return fallback;
    if (!groupValue.find(key, keyValue) || keyValue.type() != Int) return fallback;
    return keyValue.rInt();
}

bool optional_string(const psv& header, const char* group, const char* key, std::string& value) {
    psv groupValue;
    psv keyValue;
    if (header.type() != Struct || !header.find(group, groupValue) || groupValue.type() != Struct) return false;
    if (!groupValue.find(key, keyValue) || keyValue.type() != String) return false;
    value = keyValue.rString();
    return true;
}

void require_at_least(const char* step, const std::string& key, int value, int minimum) {
    if (value >= minimum) return;
    err("%s", (std::string(step) + ": [" + key + "] is " + std::to_string(value) + ", it must be at least " +
               std::to_string(minimum))
                  .c_str());
}

void require_within(const char* step, const std::string& key, int value, int first, int last) {
    if (value >= first && value <= last) return;
    err("%s", (std::string(step) + ": [" + key + "] is " + std::to_string(value) + ", it must lie in " +
               std::to_string(first) + " to " + std::to_string(last))
                  .c_str());
}

void set_int_member(psv& item, const char* key, int value) {
    psv member;
    if (item.find(key, member) && member.type() != Int) item.remove(key, true);
    item.declare(key, value, false);
    item[key].rInt() = value;
}
