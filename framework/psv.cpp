/*
 * Gives typed access to the value behind a handle. The typed accessors go through one helper that
 * turns an empty handle into the ordinary type error, and member access then works on the struct
 * or struct array they return. A handle needs a Struct, from init or read for instance, before
 * members can be declared in it. Errors thrown directly here are string literals, so a handler has
 * to catch const char*.
 */
#include "psv.h"

#include "cArray.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "err.h"

namespace {

// The value held when it is of type T; the type error otherwise (an empty handle too).
template <class T>
T& held(const psv& handle) {
    // Tested here because getv would otherwise be called through a null pointer.
    varitype* v = handle.get();
    if (!v) throw "varitype::getv() type error!";
    return v->getv<T>();
}

}  // namespace

// An empty handle answers Empty, so callers can compare types without a null test first.
eType psv::type() const {
    const varitype* v = get();
    return v ? v->type : Empty;
}

void psv::init(eType type) {
    // Empty or an invalid type leaves the handle as it was; it does not clear it.
    if (type == Empty || !is_valid_type(type)) return;
    *this = psv(new varitype(type));
}

// The accessors are const yet return writable references: a const handle does not protect the
// value behind it.
char& psv::rChar() const { return held<char>(*this); }
unsigned char& psv::rUchar() const { return held<unsigned char>(*this); }
short& psv::rShort() const { return held<short>(*this); }
unsigned short& psv::rUshort() const { return held<unsigned short>(*this); }
int& psv::rInt() const { return held<int>(*this); }
unsigned int& psv::rUint() const { return held<unsigned int>(*this); }
half& psv::rHalf() const { return held<half>(*this); }
float& psv::rFloat() const { return held<float>(*this); }
double& psv::rDouble() const { return held<double>(*this); }
std::string& psv::rString() const { return held<std::string>(*this); }
cNameSpace& psv::rNs() const { return held<cNameSpace>(*this); }
cNameSpaceArray& psv::rNsa() const { return held<cNameSpaceArray>(*this); }
cArray& psv::rCa() const { return held<cArray>(*this); }

psv& psv::operator[](const char* name) const {
    if (type() != Struct) throw "MustBe nsa ";
    if (!name) name = "";
    psv* member = rNs().lookup(name);
    // err must not return here, since the next line dereferences member.
    if (!member) err("[%s] not found", name);
    return *member;
}

psv& psv::operator[](int index) const {
    if (type() != StructArray) throw "MustBe nsa ";
    cNameSpaceArray& elements = rNsa();
    // The negative test comes first, so the cast sees only values from 0 up. The last valid index
    // is size() - 1.
    if (index < 0 || static_cast<size_t>(index) >= elements.size()) throw "index out of range";
    return elements[static_cast<size_t>(index)];
}

// A missing member gives false, but a handle that holds no Struct still throws the type error from
// rNs.
bool psv::isFound(const char* name) const { return rNs().lookup(name ? name : "") != nullptr; }

// `found` is assigned only on success and keeps its earlier value when the member is missing.
bool psv::find(const char* name, psv& found) const {
    psv* member = rNs().lookup(name ? name : "");
    if (!member) return false;
    found = *member;
    return true;
}

void psv::remove(const char* name, bool mustExist) { rNs().erase(name ? name : "", mustExist); }

// Both handles must already hold a Struct; this does not create one in the target, and rNs throws
// for either that lacks it.
void psv::clone(const psv& source) {
    cNameSpace& target = rNs();
    target.dup(source.rNs());
}

void psv::write(BIO* bio) const {
    if (type() != Struct) throw "MustBe pnt ";
    rNs().write(bio);
}

void psv::read(BIO* bio) {
    // Tested before init, so a null stream leaves the old value in place. After init the old value
    // is gone from this handle, even if reading then fails.
    if (!bio) throw "Read Error";
    init(Struct);
    rNs().read(bio);
}

// The gate for all declareValue overloads: it throws its own text for a handle that is not a
// Struct, before rNs could raise the type error.
cNameSpace& psv::structForDeclare() const {
    if (type() != Struct) throw "MustBe pnt ";
    return rNs();
}

// There is one overload for each value type, so an argument reaches declare with its own type: a
// short is not widened to int on the way.
void psv::declareValue(const char* name, char value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, unsigned char value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, short value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, unsigned short value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, int value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, unsigned int value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, half value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, float value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, double value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, const std::string& value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, const cNameSpace& value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, const cArray& value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
void psv::declareValue(const char* name, const cNameSpaceArray& value, bool unique) {
    structForDeclare().declare(name, value, unique);
}
