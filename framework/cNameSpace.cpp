/*
 * Keeps named, typed values in an ordered map whose entries are psv handles. Adding goes through
 * insertValue or define, which keep a member already there and throw or return as the caller asks;
 * erase and lookup search by name alone. Copying the map shares the values between both structs,
 * whereas dup copies them down through nested structs and struct arrays, and merge ends with a dup
 * so that its result stands alone. Storage is left to RecordWriter and RecordReader.
 */
#include "cNameSpace.h"

#include "RecordReader.h"
#include "RecordWriter.h"
#include "cArray.h"
#include "cNameSpaceArray.h"
#include "err.h"
#include "record_string.h"

// Indexed by type code, like fullTypeName and aSizeOf, so a new code needs its entry at the same
// position in all three tables.
const char* const cNameSpace::typeName[eTypeCount] = {
    "Empty", "Char",  "Uchar",  "Short",  "Ushort", "Int",   "Uint",
    "Half",  "Float", "Double", "String", "Struct", "Array", "StructArray",
};

const char* const cNameSpace::fullTypeName[eTypeCount] = {
    "empty", "char",  "unsigned char", "short",  "unsigned short", "int",   "unsigned int",
    "half",  "float", "double",        "string", "struct",         "array", "struct array",
};

namespace {

// A new value holding a copy of value, of the code that belongs to T.
template <class T>
varitype* new_value(const T& value) {
    varitype* v = new varitype;
    v->value = new T(value);
    // The code is derived from T, so the stored object and the type that says how to read it
    // cannot disagree.
    v->type = type_code_of<T>::value;
    return v;
}

// Members are ordered by name only, so Empty serves as the type of a search key whatever type the
// member has. A null name searches for the empty name.
cNameType key_of(const char* name) { return cNameType(name ? name : "", Empty); }

}  // namespace

// The handle takes value over before the duplicate test, so neither the early return nor the throw
// from err leaves it without an owner. A member of the same name counts as a duplicate even if its
// type differs, and it stays as it was. value must not be null.
void cNameSpace::insertValue(const char* name, varitype* value, bool unique) {
    psv handle(value);
    cNameType key(name ? name : "", value->type);
    if (count(key)) {
        if (unique) err("[%s] already found", key.name.c_str());
        return;
    }
    emplace(std::move(key), std::move(handle));
}

// The overloads choose the member's type from the C++ type of the argument: 'a' makes a Char, 1 an
// Int and 1.0f a Float.
void cNameSpace::declareValue(const char* name, char value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, unsigned char value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, short value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, unsigned short value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, int value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, unsigned int value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, half value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, float value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, double value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, const std::string& value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, const cNameSpace& value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, const cArray& value, bool unique) {
    insertValue(name, new_value(value), unique);
}
void cNameSpace::declareValue(const char* name, const cNameSpaceArray& value, bool unique) {
    insertValue(name, new_value(value), unique);
}

// Adds a member that holds the initial value for its type. As in insertValue, a member of that
// name with another type already counts as found and is not converted.
void cNameSpace::define(const char* name, eType type, bool unique) {
    if (!is_valid_type(type)) throw "invalid type code";
    cNameType key(name ? name : "", type);
    if (count(key)) {
        if (unique) err("[%s] already found", key.name.c_str());
        return;
    }
    psv handle;
    handle.init(type);
    emplace(std::move(key), std::move(handle));
}

void cNameSpace::erase(const char* name, bool mustExist) {
    auto member = find(key_of(name));
    if (member == end()) {
        if (mustExist) err("[%s] not found", name ? name : "");
        return;
    }
    erase(member);
}

// Null means there is no such member. Otherwise the pointer reaches the handle inside the map, so
// assigning through it changes this struct, and it must not be used once the member is erased.
psv* cNameSpace::lookup(const char* name) {
    auto member = find(key_of(name));
    return member == end() ? nullptr : &member->second;
}

const psv* cNameSpace::lookup(const char* name) const {
    auto member = find(key_of(name));
    return member == end() ? nullptr : &member->second;
}

void cNameSpace::dup(const cNameSpace& source) {
    if (&source == this) return;
    // Built aside, so a source that lives inside this struct stays alive meanwhile.
    cNameSpace copy;
    for (const auto& [key, member] : source) {
        psv value;
        // A member with an empty handle keeps its key and gets an empty handle in the copy.
        if (const varitype* v = member.get()) value = psv(new varitype(*v));
        // Copying a value that holds a struct copies only its map, whose handles still reach the
        // source's values; the recursion replaces them with copies, level by level.
        if (value.type() == Struct) value.rNs().dup(member.rNs());
        if (value.type() == StructArray) value.rNsa().dup(member.rNsa());
        copy.emplace(key, std::move(value));
    }
    // The former members leave with copy when the function returns, after the last read of source.
    swap(copy);
}

// Walks both maps in key order, like the merge step of a sort. With a and c here and b and c in
// other, the result is a, b, c. For a name in both, this struct's value wins, unless both values
// are structs, which are then merged in turn.
void cNameSpace::merge(const cNameSpace& other) {
    cNameSpace result;
    auto mine = begin();
    auto theirs = other.begin();
    while (mine != end() || theirs != other.end()) {
        if (mine == end() || (theirs != other.end() && theirs->first < mine->first)) {
            result.emplace(theirs->first, theirs->second);
            ++theirs;
            continue;
        }
        if (theirs == other.end() || mine->first < theirs->first) {
            result.emplace(mine->first, mine->second);
            ++mine;
            continue;
        }
        if (mine->first.type == Struct && theirs->first.type == Struct) {
            cNameSpace& nested = mine->second.rNs();
            // A map of its own for the nested walk, even when both handles reach the same struct.
            cNameSpace theirNested(theirs->second.rNs());
            nested.merge(theirNested);
        }
        result.emplace(mine->first, mine->second);
        ++mine;
        ++theirs;
    }
    // Up to here result shares its values with both inputs; dup gives this struct copies, so later
    // changes to other do not show here.
    dup(result);
}

// An empty struct counts 16 bytes. Each member adds its name's stored length, 9 bytes and, unless
// its handle is empty, the size of its value.
int64_t cNameSpace::calcStoreSize() const {
    int64_t size = 16;
    for (const auto& [key, member] : *this) {
        size += string_length(key.name) + 9;
        if (const varitype* v = member.get()) size += v->calcStoreSize();
    }
    return size;
}

void cNameSpace::write(BIO* bio) const { RecordWriter(bio).writeStruct(*this); }

void cNameSpace::read(BIO* bio) { RecordReader(bio).readStruct(*this); }
