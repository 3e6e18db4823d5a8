/*
 * Implements a tagged cell that owns one heap object, with the tag telling which C++ type the
 * untyped pointer refers to. Construction, copying, deletion and size each switch on that tag, so
 * a new type has to be added to each switch that must handle it. A tag other than Empty goes with
 * a non-null pointer, and the code keeps the two in step whenever it sets them.
 */
#include "varitype.h"

#include <cstring>

#include "cArray.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "record_string.h"

namespace {

// A new zero scalar cell of the type's width.
void* new_scalar(eType type) {
    switch (type) {
        case Char:
            return new char(0);
        case Uchar:
            return new unsigned char(0);
        case Short:
            return new short(0);
        case Ushort:
            return new unsigned short(0);
        case Int:
            return new int(0);
        case Uint:
            return new unsigned int(0);
        case Half: {
            half* h = new half;
            // A default-constructed half has no defined value, so zero is set through its bits.
            h->setBits(0);
            return h;
        }
        case Float:
            return new float(0);
        case Double:
            return new double(0);
        default:
            // Null for a type that is no scalar; the constructor turns this into an Empty cell.
            return nullptr;
    }
}

template <class T>
void* copy_of(const void* value) {
    // The cast is unchecked: T must be the type the object was created with.
    return new T(*static_cast<const T*>(value));
}

// A new object copied from value of the given type (one level deep for structs
// and struct arrays).
void* new_copy(eType type, const void* value) {
    switch (type) {
        case Char:
            return copy_of<char>(value);
        case Uchar:
            return copy_of<unsigned char>(value);
        case Short:
            return copy_of<short>(value);
        case Ushort:
            return copy_of<unsigned short>(value);
        case Int:
            return copy_of<int>(value);
        case Uint:
            return copy_of<unsigned int>(value);
        case Half:
            return copy_of<half>(value);
        case Float:
            return copy_of<float>(value);
        case Double:
            return copy_of<double>(value);
        case String:
            return copy_of<std::string>(value);
        case Struct:
            return copy_of<cNameSpace>(value);
        case Array:
            return copy_of<cArray>(value);
        case StructArray:
            return copy_of<cNameSpaceArray>(value);
        default:
            return nullptr;
    }
}

}  // namespace

varitype::varitype(eType type) {
    switch (type) {
        case String:
            value = new std::string;
            break;
        case Struct:
            value = new cNameSpace;
            break;
        case Array:
            value = new cArray;
            break;
        case StructArray:
            value = new cNameSpaceArray;
            break;
        default:
            value = new_scalar(type);
            break;
    }
    // A type that no case handles leaves value null, and the tag then becomes Empty instead of
    // naming an object that does not exist.
    this->type = value ? type : Empty;
}

// The new cell owns an object of its own. Copying an empty cell leaves the members at their
// defaults.
varitype::varitype(const varitype& other) {
    if (!other.value) return;
    value = new_copy(other.type, other.value);
    type = value ? other.type : Empty;
}

varitype& varitype::operator=(const varitype& other) {
    if (this == &other) return *this;
    // Copied before the old value is destroyed: if copying throws, this cell is unchanged, and
    // `other` may even lie inside the struct that destroy deletes.
    varitype copy(other);
    destroy();
    type = copy.type;
    value = copy.value;
    // The object now belongs to this cell; emptying the local keeps its destructor from deleting
    // it.
    copy.type = Empty;
    copy.value = nullptr;
    return *this;
}

varitype::~varitype() { destroy(); }

// Each case casts back to the real type, because deleting through a void pointer would run no
// destructor.
void varitype::destroy() {
    switch (type) {
        case Char:
            delete static_cast<char*>(value);
            break;
        case Uchar:
            delete static_cast<unsigned char*>(value);
            break;
        case Short:
            delete static_cast<short*>(value);
            break;
        case Ushort:
            delete static_cast<unsigned short*>(value);
            break;
        case Int:
            delete static_cast<int*>(value);
            break;
        case Uint:
            delete static_cast<unsigned int*>(value);
            break;
        case Half:
            delete static_cast<half*>(value);
            break;
        case Float:
            delete static_cast<float*>(value);
            break;
        case Double:
            delete static_cast<double*>(value);
            break;
        case String:
            delete static_cast<std::string*>(value);
            break;
        case Struct:
            delete static_cast<cNameSpace*>(value);
            break;
        case Array:
            delete static_cast<cArray*>(value);
            break;
        case StructArray:
            delete static_cast<cNameSpaceArray*>(value);
            break;
        default:
            break;
    }
    // After the reset a second call finds Empty and deletes nothing.
    type = Empty;
    value = nullptr;
}

// The size in bytes of the stored value, 0 for an empty cell.
int64_t varitype::calcStoreSize() const {
    if (!value) return 0;
    switch (type) {
        case String:
            // Matches the string field: 4 length bytes, the characters before the first zero byte,
            // and the closing zero. "abc" takes 4 + 3 + 1 = 8.
            return 4 + string_length(*static_cast<const std::string*>(value)) + 1;
        case Struct:
            return static_cast<const cNameSpace*>(value)->calcStoreSize();
        case Array:
            return static_cast<const cArray*>(value)->calcStoreSize();
        case StructArray:
            return static_cast<const cNameSpaceArray*>(value)->calcStoreSize();
        default:
            return element_size(type);
    }
}
