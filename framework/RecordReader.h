#pragma once

#include <cstdint>

#include "BIO.h"
#include "eType.h"

class cArray;
class cNameSpace;
class cNameSpaceArray;
class psv;

// Reads struct, array and struct-array records from a stream, in either byte
// order; each record recognises its own order from its marker.
// Every field is checked before it is used: a struct record's total size bounds
// everything nested in it and must match the bytes its fields take; type codes,
// dimensions, counts, string lengths and the member order are checked, and nesting
// is limited to kMaxRecordDepth. A bad record throws "Read Error" (a struct-array
// marker "read error", a repeated name "[%s] already found") before anything is
// allocated for it; failures of the stream itself pass through. After a failure
// the target holds what was read so far.
//
// Every array record is read into the array it is meant for: an array that
// already has the record's element type and dimensions keeps its block and
// receives the elements in it (a failure then leaves that block partly
// filled, its shape unchanged); any other array gets a new block, and a
// failure before the new block is whole leaves the array empty.
class RecordReader {
public:
    explicit RecordReader(BIO* bio);

    void readStruct(cNameSpace& ns);
    // As readStruct, with the outermost struct's Array member `name` read
    // into an array that exists. When `into` is given and has the record's
    // element type and dimensions, the elements go into its block, the member
    // is left out of `ns` and true is returned. Otherwise the member takes
    // `array` as its value, shared, not copied (when `array` holds an Array),
    // and is read into it. A failure while the elements are read leaves the
    // target that receives them partly filled.
    bool readStruct(cNameSpace& ns, const char* name, const psv& array, cArray* into);
    void readArray(cArray& array);
    void readStructArray(cNameSpaceArray& nsa);

private:
    // The stream seen through the byte budget of the record being read: a read
    // beyond the budget throws "Read Error" instead of reaching the stream.
    class Budget : public BIO {
    public:
        explicit Budget(BIO* source) : source(source) {}
        void write(const void* data, int count) override;
        void read(void* data, int count) override;

        BIO* source;
        int64_t remaining;
    };

    void structRecord(cNameSpace& ns, int depth);
    void structArrayRecord(cNameSpaceArray& nsa, int depth);
    void arrayRecord(cArray& array);
    // The member `reuse.name` of the outermost struct; true when its elements
    // went into reuse.into.
    bool reusedArrayRecord(psv& member);
    // The fields before an array record's elements, checked.
    struct ArrayHeader {
        bool foreign;
        eType type;
        int32_t dx, dy, dz;
        int64_t bytes;
        // Whether `array` has this shape and a block for it.
        bool shapeOf(const cArray& array) const;
    };
    ArrayHeader arrayHeader();
    // arrayHeader; a failure leaves `array` empty.
    ArrayHeader arrayHeaderFor(cArray& array);
    // The elements into `array`: into its block when it has the header's
    // shape, else into a new block that `array` takes once it is whole.
    void readElements(cArray& array, const ArrayHeader& header);
    void readBlock(uint8_t*& block, int64_t bytes);
    bool markerIsForeign(eType expected, const char* failure);
    int32_t get32(bool foreign);

    Budget in;
    // The targets of readStruct's named member while that call runs.
    struct Reuse {
        const char* name = nullptr;
        const psv* array = nullptr;
        cArray* into = nullptr;
        bool filledInto = false;
    };
    Reuse reuse;
};
