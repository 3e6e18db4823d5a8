/*
 * Decodes binary records into structs, arrays and arrays of structs, which may nest. Reads go
 * through the budget in, whose remaining limits what may still be taken; structRecord narrows it
 * to the record's own length and puts the outer rest back at the end. A struct comes in two
 * passes, first the names and types of its members, then their values in key order. The type
 * marker of a record tells whether its numbers need their bytes reversed. After an exception the
 * stream and the budget stand in mid-record, so reading cannot go on from there.
 */
#include "RecordReader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "ConsoleLine.h"
#include "align_allock.h"
#include "align_allock_uninit.h"
#include "byte_order.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "err.h"
#include "record_limits.h"
#include "record_string.h"

namespace {

// Bytes of the smallest member header (an empty name and a type code) and of the
// smallest struct record.
constexpr int64_t kMinMemberHeader = 4 + 1 + 4;
// 8 bytes of length, 4 of marker and 4 of member count, as structRecord reads them.
constexpr int64_t kMinStructRecord = 16;
// Blocks up to this size are read straight into their final block; larger ones grow
// as their bytes arrive, so a record cannot make the reader allocate much more than
// the stream delivers.
constexpr int64_t kDirectBlockBytes = int64_t{64} << 20;

void read_value(BIO* in, void* cell, int width, bool foreign) {
    in->read(cell, width);
    if (foreign) reverse_bytes(cell, width);
}

}  // namespace

void RecordReader::Budget::write(const void*, int) { throw "Read Error"; }

void RecordReader::Budget::read(void* data, int count) {
    // Refused before the source is touched, so a record cannot consume bytes that belong to what
    // follows it.
    if (count < 0 || count > remaining) throw "Read Error";
    remaining -= count;
    source->read(data, count);
}

RecordReader::RecordReader(BIO* bio) : in(bio) {
    if (!bio) throw "RecordReader: no stream";
    // Set once, so records read one after another with the same reader draw on the same total.
    in.remaining = kMaxRecordBytes;
}

void RecordReader::readStruct(cNameSpace& ns) { structRecord(ns, 0); }

bool RecordReader::readStruct(cNameSpace& ns, const char* name, const psv& array, cArray* into) {
    // reuse points to the caller's objects and is valid for this call alone; forget resets it even
    // when structRecord throws.
    reuse = Reuse{name, array.type() == Array ? &array : nullptr, into, false};
    struct Forget {
        RecordReader& reader;
        ~Forget() { reader.reuse = Reuse(); }
    } forget{*this};
    structRecord(ns, 0);
    // The result is formed before forget is destroyed and resets reuse.
    return reuse.filledInto;
}

void RecordReader::readArray(cArray& array) { arrayRecord(array); }

void RecordReader::readStructArray(cNameSpaceArray& nsa) { structArrayRecord(nsa, 0); }

// Returns whether the writer's byte order differs from ours. If the expected code were 5, a
// foreign marker would read as 83886080 (0x05000000) and match only after the reversal. A marker
// that matches neither way throws failure.
bool RecordReader::markerIsForeign(eType expected, const char* failure) {
    int32_t marker = 0;
    in.read(&marker, 4);
    if (marker == expected) return false;
    reverse_bytes(&marker, 4);
    if (marker == expected) return true;
    throw failure;
}

int32_t RecordReader::get32(bool foreign) {
    int32_t v = 0;
    read_value(&in, &v, 4, foreign);
    return v;
}

void RecordReader::structRecord(cNameSpace& ns, int depth) {
    ns.clear();
    if (depth > kMaxRecordDepth) throw "Read Error";
    int64_t total = 0;
    // The length comes before the marker that reveals the byte order, so it is read raw and
    // reversed afterwards.
    in.read(&total, 8);
    bool foreign = markerIsForeign(Struct, "Read Error");
    if (foreign) reverse_bytes(&total, 8);
    // The rest of the record must lie within what encloses it.
    if (total < kMinStructRecord || total - 12 > in.remaining) throw "Read Error";
    // total includes the 12 bytes of length and marker already taken. With total 52 and 100 bytes
    // remaining, the record keeps 40 and 60 are set aside.
    int64_t outside = in.remaining - (total - 12);
    in.remaining = total - 12;

    int32_t count = get32(foreign);
    // Stops an absurd count before the loop. In the example above 36 bytes follow the count,
    // enough for 36 / 9 = 4 members at most.
    if (count > 0 && count > in.remaining / kMinMemberHeader) throw "Read Error";
    const std::string* previous = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        std::string name;
        read_string_field(&in, name, foreign);
        int32_t code = get32(foreign);
        // A duplicate would fail the order check below as well; testing it first gives an error
        // that names the key.
        if (ns.lookup(name.c_str())) err("[%s] already found", name.c_str());
        // Values follow in the writer's key order, which must be ours.
        if (previous && !(*previous < name)) throw "Read Error";
        if (!is_valid_type(code)) throw "Read Error";
        psv value;
        value.init(static_cast<eType>(code));
        auto placed = ns.emplace(cNameType(name, static_cast<eType>(code)), value);
        // Points to the key stored in ns, since name ends with this pass of the loop.
        previous = &placed.first->first.name;
    }

    for (auto at = ns.begin(); at != ns.end();) {
        const cNameType& key = at->first;
        psv& member = at->second;
        // Only a member of the outermost struct qualifies; an array of the same name further down
        // is read as usual.
        if (depth == 0 && key.type == Array && reuse.name && key.name == reuse.name) {
            // When the elements went to reuse.into, the member leaves ns. erase yields the next
            // position, so this branch skips the ++at below.
            at = reusedArrayRecord(member) ? ns.erase(at) : std::next(at);
            continue;
        }
        switch (key.type) {
            // An Empty member takes no bytes from the stream, so reading goes on with the next
            // one.
            case Empty:
                ConsoleLine() << "error" << std::endl;
                break;
            case String:
                read_string_field(&in, member.rString(), foreign);
                break;
            case Struct:
                structRecord(member.rNs(), depth + 1);
                break;
            case Array:
                arrayRecord(member.rCa());
                break;
            case StructArray:
                structArrayRecord(member.rNsa(), depth + 1);
                break;
            default:
                read_value(&in, member.get()->value, element_size(key.type), foreign);
                break;
        }
        ++at;
    }
    // Bytes left over after the last member are an error too. The outer rest was worked out before
    // the body was read, so it is put back as it was.
    if (in.remaining != 0) throw "Read Error";
    in.remaining = outside;
}

// depth is that of the elements: 0 from readStructArray, one more than the enclosing struct
// otherwise.
void RecordReader::structArrayRecord(cNameSpaceArray& nsa, int depth) {
    nsa.clear();
    bool foreign = markerIsForeign(StructArray, "read error");
    int32_t count = get32(foreign);
    // 40 bytes left allow 40 / 16 = 2 elements at most.
    if (count > 0 && count > in.remaining / kMinStructRecord) throw "Read Error";
    for (int32_t i = 0; i < count; ++i) {
        psv element;
        element.init(Struct);
        nsa.push_back(element);
        structRecord(element.rNs(), depth);
    }
}

RecordReader::ArrayHeader RecordReader::arrayHeader() {
    ArrayHeader header;
    header.foreign = markerIsForeign(Array, "Read Error");
    header.dx = get32(header.foreign);
    header.dy = get32(header.foreign);
    header.dz = get32(header.foreign);
    int32_t code = get32(header.foreign);
    if (!is_valid_type(code) || header.dx < 0 || header.dy < 0 || header.dz < 0) throw "Read Error";
    header.type = static_cast<eType>(code);
    // An empty array holds no bytes, whatever its other extents.
    int64_t bytes =
        header.dx == 0 || header.dy == 0 || header.dz == 0 ? 0 : element_size(header.type);
    // Divides before multiplying, so the product cannot overflow. With 100000000 bytes remaining,
    // 4-byte elements of 1000 x 1000 x 1000 grow to 4000 and 4000000; the third step finds 4000000
    // above 100000 and throws. d is not 0 here, as bytes would be 0 then.
    for (int64_t d : {header.dx, header.dy, header.dz}) {
        if (bytes == 0) break;
        if (bytes > in.remaining / d) throw "Read Error";
        bytes *= d;
    }
    if (bytes > in.remaining) throw "Read Error";
    header.bytes = bytes;
    return header;
}

bool RecordReader::ArrayHeader::shapeOf(const cArray& array) const {
    // An array without data matches only when there are no bytes to read into it.
    return array.type == type && array.dx == dx && array.dy == dy && array.dz == dz &&
           (bytes == 0 || array.data != nullptr);
}

RecordReader::ArrayHeader RecordReader::arrayHeaderFor(cArray& array) {
    try {
        return arrayHeader();
    } catch (...) {
        // A bad header must not leave the caller with the old contents looking like the new ones.
        array.reinit(Empty, 1, 1, 1);
        throw;
    }
}

void RecordReader::arrayRecord(cArray& array) { readElements(array, arrayHeaderFor(array)); }

bool RecordReader::reusedArrayRecord(psv& member) {
    ArrayHeader header = arrayHeaderFor(member.rCa());
    // The destination is chosen after the header is read: into needs exactly the announced type
    // and extents. Otherwise member takes reuse.array, and readElements decides whether its memory
    // fits.
    if (reuse.into && header.shapeOf(*reuse.into)) {
        readElements(*reuse.into, header);
        reuse.filledInto = true;
        return true;
    }
    if (reuse.array) member = *reuse.array;
    readElements(member.rCa(), header);
    return false;
}

void RecordReader::readElements(cArray& array, const ArrayHeader& header) {
    // With the same shape the elements are read over the old ones without an allocation; a failure
    // midway leaves them partly replaced.
    if (header.shapeOf(array)) {
        if (header.bytes > 0) in.read(array.data, static_cast<int>(header.bytes));
    } else {
        array.reinit(Empty, 1, 1, 1);
        uint8_t* block = nullptr;
        try {
            readBlock(block, header.bytes);
        } catch (...) {
            align_free(block);
            throw;
        }
        // Reached only when all bytes have arrived, so array does not get a half-filled block.
        array.adopt(header.type, header.dx, header.dy, header.dz, block);
    }
    int width = element_size(header.type);
    // 12 bytes of width 4 are 3 elements; max avoids a division by 0 for a type of size 0.
    if (header.foreign) reverse_elements(array.data, header.bytes / std::max(1, width), width);
}

// Leaves in block an aligned block of bytes holding the next bytes of the stream
// (null for 0 bytes). Blocks are allocated unfilled, as every byte is read or copied
// before block is returned; on failure block holds whatever was allocated so far,
// for the caller to free unseen.
void RecordReader::readBlock(uint8_t*& block, int64_t bytes) {
    if (bytes == 0) return;
    int64_t have = 0;
    // 200 MiB start with a block of 64 MiB, which grows to 128 and then 200, filled by reads of
    // 64, 64 and 72 MiB.
    int64_t capacity = std::min(bytes, kDirectBlockBytes);
    block = static_cast<uint8_t*>(align_allock_uninit(static_cast<uint64_t>(capacity)));
    if (!block) throw "cArray: out of memory";
    while (true) {
        in.read(block + have, static_cast<int>(capacity - have));
        have = capacity;
        if (have == bytes) return;
        int64_t grown = std::min(bytes, capacity * 2);
        uint8_t* larger = static_cast<uint8_t*>(align_allock_uninit(static_cast<uint64_t>(grown)));
        // block still holds the smaller block here, so the caller can free it.
        if (!larger) throw "cArray: out of memory";
        std::memcpy(larger, block, static_cast<size_t>(have));
        align_free(block);
        block = larger;
        capacity = grown;
    }
}
