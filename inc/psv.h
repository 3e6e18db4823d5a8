#pragma once

#include <Imath/half.h>

#include <iosfwd>
#include <string>
#include <type_traits>

#include "eType.h"
#include "sharp.h"
#include "varitype.h"

class BIO;
class cNameSpace;
class cNameSpaceArray;
class cArray;

// Shared handle to one typed value, with the typed operations on it.
// Copying shares the value; clone, cNameSpace::dup and the record format copy deeply.
// An empty handle holds no value: every operation that needs a value of some type
// fails on it as on a value of another type. Failures are thrown as const char*
// and are checked before anything changes.
class psv : public sharp<varitype> {
public:
    psv() = default;
    explicit psv(varitype* value) : sharp<varitype>(value) {}

    // Type of the value held; Empty for an empty handle.
    eType type() const;

    // Makes this handle refer to a new zero value of type in a block of its own;
    // other handles keep the old value. Empty or an invalid code changes nothing.
    void init(eType type);

    // References into the value held; "varitype::getv() type error!" for another type.
    char& rChar() const;
    unsigned char& rUchar() const;
    short& rShort() const;
    unsigned short& rUshort() const;
    int& rInt() const;
    unsigned int& rUint() const;
    half& rHalf() const;
    float& rFloat() const;
    double& rDouble() const;
    std::string& rString() const;
    cNameSpace& rNs() const;
    cNameSpaceArray& rNsa() const;
    cArray& rCa() const;

    // Member handle of the struct held: "MustBe nsa " without a struct,
    // "[%s] not found" without that member.
    psv& operator[](const char* name) const;
    psv& operator[](const std::string& name) const { return (*this)[name.c_str()]; }
    // Element handle of the struct array held: "MustBe nsa " without a struct array,
    // "index out of range" for an index outside 0 to size - 1.
    psv& operator[](int index) const;

    // Member queries on the struct held; the type error without a struct.
    bool isFound(const char* name) const;
    // Makes found share the member's value and returns true; false leaves found alone.
    bool find(const char* name, psv& found) const;
    // Removes the member; a missing one throws "[%s] not found" when mustExist is set.
    void remove(const char* name, bool mustExist);

    // Replaces the struct held, in place, by a deep copy of the source's struct.
    void clone(const psv& source);

    // Adds a member holding a copy of value to the struct held ("MustBe pnt " without
    // one); see cNameSpace::declare. Enumerations are declared as Int.
    template <class T>
    void declare(const char* name, const T& value, bool unique) {
        if constexpr (std::is_enum_v<T>) {
            declareValue(name, static_cast<int>(value), unique);
        } else {
            declareValue(name, value, unique);
        }
    }

    // Writes the struct held as one record ("MustBe pnt " without a struct).
    void write(BIO* bio) const;
    // Makes this handle hold a new struct read from one record of the stream.
    void read(BIO* bio);

    // Lists the struct or struct array held on standard output, each line
    // starting with prefix; prints nothing for any other value.
    void print(const char* prefix) const;

private:
    cNameSpace& structForDeclare() const;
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
};

// Address of the value object the handle refers to, or 0 for an empty handle.
std::ostream& operator<<(std::ostream& os, const psv& handle);
