/*
 * Reads optional integer settings and refuses values outside their limits with a message naming
 * step, key, value and limit.
 */
#include "header_keys.h"

#include "cNameSpace.h"
#include "err.h"
#include "psv.h"

int optional_int(const psv& header, const char* group, const char* key, int fallback) {
    psv groupValue;
    psv keyValue;
    // The type is tested before each lookup, so a key is searched for in a Struct only.
    if (header.type() != Struct || !header.find(group, groupValue) || groupValue.type() != Struct) return fallback;
    if (!groupValue.find(key, keyValue) || keyValue.type() != Int) return fallback;
    return keyValue.rInt();
}

void require_at_least(const char* step, const std::string& key, int value, int minimum) {
    if (value >= minimum) return;
    err("%s", (std::string(step) + ": [" + key + "] is " + std::to_string(value) + ", it must be at least " +
               std::to_string(minimum))
                  .c_str());
}

void require_within(const char* step, const std::string& key, int value, int first, int last) {
    // Both ends are allowed: for 0 to 4, a 4 passes and a 5 throws.
    if (value >= first && value <= last) return;
    err("%s", (std::string(step) + ": [" + key + "] is " + std::to_string(value) + ", it must lie in " +
               std::to_string(first) + " to " + std::to_string(last))
                  .c_str());
}
