#pragma once

#include <Imath/half.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <type_traits>

#include "cNameType.h"
#include "eType.h"
#include "psv.h"

class BIO;
class cArray;
class cNameSpaceArray;

// A struct: named members ordered by name, each a cNameType key (name and declared
// type) and a psv handle to its value. Owns the member handles; the values are
// shared with any other handle to them. Every walk over the members goes in key
// order. Used by one thread at a time.
class cNameSpace : public std::map<cNameType, psv> {
public:
    // Short and long names of the type codes.
    static const char* const typeName[eTypeCount];
    static const char* const fullTypeName[eTypeCount];

    // Adds a member holding a copy of value (struct values get their own member
    // table sharing the member values; struct arrays share their elements).
    // An existing name throws "[%s] already found" when unique is set, and is
    // otherwise left as it was. Enumerations are declared as Int.
    template <class T>
    void declare(const char* name, const T& value, bool unique) {
        if constexpr (std::is_enum_v<T>) {
            declareValue(name, static_cast<int>(value), unique);
        } else {
            declareValue(name, value, unique);
        }
    }

    // Adds a member of type holding a new zero value (an empty handle for Empty).
    // An existing name throws "[%s] already found" when unique is set, and is
    // otherwise left as it was; an invalid type code throws "invalid type code".
    void define(const char* name, eType type, bool unique);

    // Removes a member; a missing one throws "[%s] not found" when mustExist is set.
    void erase(const char* name, bool mustExist);
    using std::map<cNameType, psv>::erase;

    // The member's handle, or null when there is none.
    psv* lookup(const char* name);
    const psv* lookup(const char* name) const;

    // Makes this struct a deep copy of source: no value is shared at any depth.
    void dup(const cNameSpace& source);

    // Union of both structs' members; this struct wins every conflict except two
    // structs of one name, which are merged member by member. other is unchanged;
    // afterwards this struct shares no value with it.
    void merge(const cNameSpace& other);

    // Bytes of this struct's record.
    int64_t calcStoreSize() const;
    // Writes one struct record in this machine's byte order.
    void write(BIO* bio) const;
    // Replaces every member by those of one struct record read from the stream.
    void read(BIO* bio);

    // One line per member on standard output, nested structs indented by four blanks.
    void print(const char* prefix) const;

private:
    void declareValue(const char* name, char value, bool unique);
    void declareValue(const char* name, unsigned char value, bool unique);
    void declareValue(const char* name, short value, bool unique);
    void declareValue(const char* name, unsigned short value, bool unique);
    void declareValue(const char* name, int value, bool unique);
    void declareValue(const char* name, unsigned int value, bool unique);
    void declareValue(const char* name, half value, bool unique);
    void declareValue(const char* name, float value, bool unique);
    void declareValue(const char* name, double value, bool unique);
    void declareValue(const char* name, const std::string& value, bool unique);
    void declareValue(const char* name, const cNameSpace& value, bool unique);
    void declareValue(const char* name, const cArray& value, bool unique);
    void declareValue(const char* name, const cNameSpaceArray& value, bool unique);
    void insertValue(const char* name, varitype* value, bool unique);
};

// Prints nothing: structs are shown with print.
std::ostream& operator<<(std::ostream& os, const cNameSpace& ns);
