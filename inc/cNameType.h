#pragma once

#include <string>

#include "eType.h"

// Key of one struct member: its name and its declared type, fixed when the member
// is added. Keys order by name alone, as byte strings of unsigned bytes.
class cNameType {
public:
    cNameType() = default;
    cNameType(std::string name, eType type) : name(std::move(name)), type(type) {}

    bool operator<(const cNameType& other) const { return name < other.name; }

    std::string name;
    eType type = Empty;
};
