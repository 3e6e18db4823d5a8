#pragma once

#include <cstdint>

#include "BIO.h"
#include "eType.h"

class cArray;
class cNameSpace;
class cNameSpaceArray;

// Reads struct, array and struct-array records from a stream, in either byte
// order; each record recognises its own order from its marker.
// Every field is checked before it is used: a struct record's total size bounds
// everything nested in it and must match the bytes its fields take; type codes,
// dimensions, counts, string lengths and the member order are checked, and nesting
// is limited to kMaxRecordDepth. A bad record throws "Read Error" (a struct-array
// marker "read error", a repeated name "[%s] already found") before anything is
// allocated for it; failures of the stream itself pass through. After a failure
// the target holds what was read so far.
class RecordReader {
public:
    explicit RecordReader(BIO* bio);

    void readStruct(cNameSpace& ns);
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
    void readBlock(uint8_t*& block, int64_t bytes);
    bool markerIsForeign(eType expected, const char* failure);
    int32_t get32(bool foreign);

    Budget in;
};
