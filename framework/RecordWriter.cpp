/*
 * Stores a record in two passes over the same data. The first adds up the stored size and throws
 * on anything that cannot be stored; the second sends bytes to the stream and starts only once the
 * first has accepted the whole record. Both recurse in the same way through nested structs, arrays
 * and struct arrays, so a change to the bytes one pass emits needs the same change in the size the
 * other counts. Fixed-width fields pass through put, which reverses them for the foreign order.
 */
#include "RecordWriter.h"

#include <vector>

#include "BIO.h"
#include "ConsoleLine.h"
#include "byte_order.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "record_limits.h"
#include "record_string.h"

namespace {

// Counts 4 bytes ahead of the text and 1 after it: a text of length 3 takes 4 + 3 + 1 = 8.
int64_t string_field_size(const std::string& text) {
    int n = string_length(text);
    if (n > kMaxStringLength) throw "string too long";
    return 4 + n + 1;
}

// The value of a member of a declared type; throws the type error when the handle
// holds a value of another type.
const varitype& value_of(const psv& member, eType declared) {
    // An empty handle fails like a wrong type, so callers may use the result without a null test.
    const varitype* v = member.get();
    if (!v || v->type != declared) throw "varitype::getv() type error!";
    return *v;
}

}  // namespace

RecordWriter::RecordWriter(BIO* bio, bool foreign) : bio(bio), foreign(foreign) {
    if (!bio) throw "RecordWriter: no stream";
}

void RecordWriter::writeStruct(const cNameSpace& ns) {
    if (structSize(ns, 0) > kMaxRecordBytes) throw "record too large";
    emitStruct(ns, 0);
}

void RecordWriter::writeArray(const cArray& array) {
    if (arraySize(array) > kMaxRecordBytes) throw "record too large";
    emitArray(array);
}

void RecordWriter::writeStructArray(const cNameSpaceArray& nsa) {
    if (structArraySize(nsa, 0) > kMaxRecordBytes) throw "record too large";
    emitStructArray(nsa, 0);
}

int64_t RecordWriter::structSize(const cNameSpace& ns, int depth) const {
    if (depth > kMaxRecordDepth) throw "record nested too deeply";
    // The head that emitStruct writes: 8 bytes of total, 4 of marker, 4 of member count. With one
    // 4-byte member named "ab" the sum is 16 + (4 + 2 + 1) + 4 + 4 = 31.
    int64_t size = 16;
    for (const auto& [key, member] : ns) {
        size += string_field_size(key.name) + 4;
        if (!is_valid_type(key.type)) throw "invalid type code";
        // An Empty member has a name and a type code but no value bytes, and its handle is not
        // checked.
        if (key.type == Empty) continue;
        const varitype& v = value_of(member, key.type);
        switch (key.type) {
            case String:
                size += string_field_size(*static_cast<const std::string*>(v.value));
                break;
            case Struct:
                size += structSize(*static_cast<const cNameSpace*>(v.value), depth + 1);
                break;
            case Array:
                size += arraySize(*static_cast<const cArray*>(v.value));
                break;
            case StructArray:
                size += structArraySize(*static_cast<const cNameSpaceArray*>(v.value), depth + 1);
                break;
            default:
                size += element_size(key.type);
                break;
        }
        // Stops the sum long before it could overflow.
        if (size > kMaxRecordBytes) throw "record too large";
    }
    return size;
}

int64_t RecordWriter::structArraySize(const cNameSpaceArray& nsa, int depth) const {
    int64_t size = 8;
    for (const psv& element : nsa) {
        // The elements take the depth they are given, because structSize already added one level
        // for the struct array itself.
        size += structSize(value_of(element, Struct).getv<cNameSpace>(), depth);
        if (size > kMaxRecordBytes) throw "record too large";
    }
    return size;
}

int64_t RecordWriter::arraySize(const cArray& array) const {
    if (!is_valid_type(array.type)) throw "invalid type code";
    // Checked before calcStoreSize works with the dimensions.
    if (array.dx < 0 || array.dy < 0 || array.dz < 0) throw "cArray: bad dimensions";
    return array.calcStoreSize();
}

void RecordWriter::emitStruct(const cNameSpace& ns, int depth) {
    // The total stands ahead of the members, so it has to be known before they are written. Each
    // nested struct works out its own total here again.
    int64_t total = structSize(ns, depth);
    int32_t marker = Struct;
    int32_t count = static_cast<int32_t>(ns.size());
    put(&total, 8);
    put(&marker, 4);
    put(&count, 4);
    // Names and type codes of all members come first, their values follow in a second loop. Both
    // loops must visit the members in the same order, since a value carries no name.
    for (const auto& [key, member] : ns) {
        write_string_field(bio, key.name, foreign);
        int32_t code = key.type;
        put(&code, 4);
    }
    for (const auto& [key, member] : ns) {
        // Writes no bytes, in step with structSize, which counted none for it.
        if (key.type == Empty) {
            ConsoleLine() << "error" << std::endl;
            continue;
        }
        const varitype& v = value_of(member, key.type);
        switch (key.type) {
            case String:
                write_string_field(bio, *static_cast<const std::string*>(v.value), foreign);
                break;
            case Struct:
                emitStruct(*static_cast<const cNameSpace*>(v.value), depth + 1);
                break;
            case Array:
                emitArray(*static_cast<const cArray*>(v.value));
                break;
            case StructArray:
                emitStructArray(*static_cast<const cNameSpaceArray*>(v.value), depth + 1);
                break;
            default:
                put(v.value, element_size(key.type));
                break;
        }
    }
}

void RecordWriter::emitStructArray(const cNameSpaceArray& nsa, int depth) {
    int32_t marker = StructArray;
    int32_t count = static_cast<int32_t>(nsa.size());
    put(&marker, 4);
    put(&count, 4);
    for (const psv& element : nsa) emitStruct(value_of(element, Struct).getv<cNameSpace>(), depth);
}

void RecordWriter::emitArray(const cArray& array) {
    // Five 4-byte fields, 20 bytes in all, precede the elements. An array without elements ends
    // after them.
    int32_t fields[5] = {Array, array.dx, array.dy, array.dz, array.type};
    for (int32_t& field : fields) put(&field, 4);
    int bytes = array.sizeOf();
    if (bytes == 0) return;
    int width = element_size(array.type);
    // Elements are reversed in a copy because the caller's array must stay as it is. One-byte
    // elements read the same in either order and take the direct path.
    if (foreign && width > 1) {
        std::vector<uint8_t> reversed(array.data, array.data + bytes);
        reverse_elements(reversed.data(), bytes / width, width);
        bio->write(reversed.data(), bytes);
    } else {
        bio->write(array.data, bytes);
    }
}

void RecordWriter::put(const void* field, int width) {
    // The copy keeps the caller's value unreversed. A width above 8 would overrun it.
    uint8_t bytes[8];
    std::memcpy(bytes, field, static_cast<size_t>(width));
    if (foreign) reverse_bytes(bytes, width);
    bio->write(bytes, width);
}
