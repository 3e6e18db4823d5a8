#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "psv.h"

class BIO;
class cNameSpace;

// A list of structs: element handles in insertion order, each expected to hold a
// Struct. Owns the handles; copies share the element structs. One thread at a time.
class cNameSpaceArray : public std::vector<psv> {
public:
    // Replaces the elements by deep copies of the source's structs; a source
    // element without a struct throws the type error after the ones before it.
    void dup(const cNameSpaceArray& source);

    // Replaces the elements by count deep copies of prototype that share nothing
    // with each other or with it; count of 0 or less leaves the array empty.
    void reinit(const cNameSpace& prototype, int count);

    // Bytes of this array's record; an element without a struct throws the type error.
    int64_t calcStoreSize() const;
    // Writes one struct-array record in this machine's byte order.
    void write(BIO* bio) const;
    // Replaces the elements by those of one struct-array record read from the stream.
    void read(BIO* bio);

    // The size line, then each element's index line and its members, at prefix.
    void print(const char* prefix) const;
};

// Prints nothing: struct arrays are shown with print.
std::ostream& operator<<(std::ostream& os, const cNameSpaceArray& nsa);
