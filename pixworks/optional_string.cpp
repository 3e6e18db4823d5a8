/*
 * Looks up a text two levels down in a header, checking the type at each level before descending
 * and assigning `value` only on success.
 */
#include "optional_string.h"

#include "psv.h"

bool optional_string(const psv& header, const char* group, const char* key, std::string& value) {
    psv groupValue;
    psv keyValue;
    if (header.type() != Struct || !header.find(group, groupValue) || groupValue.type() != Struct)
        return false;
    if (!groupValue.find(key, keyValue) || keyValue.type() != String) return false;
    value = keyValue.rString();
    return true;
}
