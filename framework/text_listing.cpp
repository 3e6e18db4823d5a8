// Text form of values: the stream output operators and the indented listings of
// structs and struct arrays on standard output, each line written whole.
#include <iostream>
#include <string>

#include "ConsoleLine.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "psv.h"

namespace {

// The validity test comes before the lookup, so a type outside the known ones never indexes the
// name table.
const char* type_name(eType type) {
    return is_valid_type(type) ? cNameSpace::typeName[type] : "Invalid";
}

const std::string kIndent = "    ";

}  // namespace

// The tag alone decides how the untyped pointer is cast, so type and value must agree. A null
// value prints nothing, and neither does a Struct or StructArray, which falls to the default;
// print lists those.
std::ostream& operator<<(std::ostream& os, const varitype& v) {
    if (!v.value) return os;
    switch (v.type) {
        case Char:
            return os << *static_cast<const char*>(v.value);
        case Uchar:
            // Printed as a character, not a number: 65 appears as A.
            return os << static_cast<char>(*static_cast<const unsigned char*>(v.value));
        case Short:
            return os << *static_cast<const short*>(v.value);
        case Ushort:
            return os << *static_cast<const unsigned short*>(v.value);
        case Int:
            return os << *static_cast<const int*>(v.value);
        case Uint:
            return os << *static_cast<const unsigned int*>(v.value);
        case Half:
            // As Imath prints a half: through float.
            return os << static_cast<float>(*static_cast<const half*>(v.value));
        case Float:
            return os << static_cast<double>(*static_cast<const float*>(v.value));
        case Double:
            return os << *static_cast<const double*>(v.value);
        case String:
            return os << *static_cast<const std::string*>(v.value);
        case Array:
            return os << *static_cast<const cArray*>(v.value);
        default:
            return os;
    }
}

// Prints the shape only, with the outermost extent first: an array of 3 x 10 x 1 ends in
// [1][10][3].
std::ostream& operator<<(std::ostream& os, const cArray& array) {
    return os << type_name(array.type) << "[" << array.dz << "][" << array.dy << "][" << array.dx
              << "]";
}

// Prints the address of the value, not its content, and 0 for an empty handle.
std::ostream& operator<<(std::ostream& os, const psv& handle) {
    if (!handle.get()) return os << 0;
    return os << static_cast<const void*>(handle.get());
}

std::ostream& operator<<(std::ostream& os, const cNameSpace&) { return os; }

std::ostream& operator<<(std::ostream& os, const cNameSpaceArray&) { return os; }

// Recurses into nested structs with the prefix grown by four spaces, so members two levels down
// are indented by eight. The branch follows the type in the key; if the member held something
// else, rNs or rNsa would throw.
void cNameSpace::print(const char* prefix) const {
    const std::string p = prefix ? prefix : "";
    for (const auto& [key, member] : *this) {
        if (key.type == Struct) {
            ConsoleLine() << p << "Struct " << key.name << " { " << std::endl;
            // The temporary string lives until the whole call has returned, so the pointer stays
            // valid throughout the recursion.
            member.rNs().print((p + kIndent).c_str());
            ConsoleLine() << p << " } " << std::endl;
        } else if (key.type == StructArray) {
            ConsoleLine() << p << "StructArray " << key.name << " [] { " << std::endl;
            member.rNsa().print((p + kIndent).c_str());
            ConsoleLine() << p << " } " << std::endl;
        } else {
            // Named, unlike the temporaries above, because the line is put together over several
            // statements. An empty member leaves nothing between "= " and ";".
            ConsoleLine line;
            line << p << type_name(key.type) << " " << key.name << " = ";
            if (const varitype* v = member.get()) line << *v;
            line << ";" << std::endl;
        }
    }
}

// Elements are listed with the same prefix as their index lines, not deeper. Each element must
// hold a Struct, or rNs throws.
void cNameSpaceArray::print(const char* prefix) const {
    const char* q = prefix ? prefix : "";
    ConsoleLine() << q << "size =" << size() << std::endl;
    for (size_t i = 0; i < size(); ++i) {
        ConsoleLine() << q << "[" << i << "]" << std::endl;
        (*this)[i].rNs().print(q);
    }
}

// An empty handle or any other type prints nothing.
void psv::print(const char* prefix) const {
    if (type() == Struct) rNs().print(prefix);
    if (type() == StructArray) rNsa().print(prefix);
}
