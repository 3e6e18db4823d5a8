#pragma once

#include <Imath/half.h>

#include <cstdint>
#include <iosfwd>
#include <string>

#include "eType.h"

class cNameSpace;
class cNameSpaceArray;
class cArray;

// Type code that belongs to a value type (the C++ type a value of that code holds).
template <class T>
struct type_code_of;
template <>
struct type_code_of<char> {
    static constexpr eType value = Char;
};
template <>
struct type_code_of<unsigned char> {
    static constexpr eType value = Uchar;
};
template <>
struct type_code_of<short> {
    static constexpr eType value = Short;
};
template <>
struct type_code_of<unsigned short> {
    static constexpr eType value = Ushort;
};
template <>
struct type_code_of<int> {
    static constexpr eType value = Int;
};
template <>
struct type_code_of<unsigned int> {
    static constexpr eType value = Uint;
};
template <>
struct type_code_of<half> {
    static constexpr eType value = Half;
};
template <>
struct type_code_of<float> {
    static constexpr eType value = Float;
};
template <>
struct type_code_of<double> {
    static constexpr eType value = Double;
};
template <>
struct type_code_of<std::string> {
    static constexpr eType value = String;
};
template <>
struct type_code_of<cNameSpace> {
    static constexpr eType value = Struct;
};
template <>
struct type_code_of<cArray> {
    static constexpr eType value = Array;
};
template <>
struct type_code_of<cNameSpaceArray> {
    static constexpr eType value = StructArray;
};

// One typed value: the type code and a separately allocated object of that type,
// owned by the varitype (null for Empty). An invalid code holds nothing and counts
// as Empty.
// Copies are deep for scalars, strings and arrays, one level deep for structs
// (own member table, shared member values) and struct arrays (shared elements).
class varitype {
public:
    varitype() = default;
    // A zero value of type: scalars all bits zero, an empty string, an empty struct,
    // an empty cArray, an empty struct array. Empty or an invalid code gives Empty.
    explicit varitype(eType type);
    varitype(const varitype& other);
    varitype& operator=(const varitype& other);
    ~varitype();

    // Frees the held object and leaves the value Empty; safe on an Empty value.
    void destroy();

    // The held object when type is the code of T, else throws "varitype::getv() type error!".
    template <class T>
    T& getv() {
        if (type != type_code_of<T>::value) throw "varitype::getv() type error!";
        return *static_cast<T*>(value);
    }
    template <class T>
    const T& getv() const {
        if (type != type_code_of<T>::value) throw "varitype::getv() type error!";
        return *static_cast<const T*>(value);
    }

    // Bytes this value takes in a record, by its own type; 0 for Empty and invalid codes.
    int64_t calcStoreSize() const;

    eType type = Empty;
    void* value = nullptr;
};

// Text form of a value by its own type (scalars, strings, arrays; nothing for the rest).
std::ostream& operator<<(std::ostream& os, const varitype& v);
