#pragma once

#include <cstdint>

class BIO;
class cArray;
class cNameSpace;
class cNameSpaceArray;

// Writes struct, array and struct-array records to a stream, in this machine's
// byte order or, when foreign is set, in the other one (every multi-byte field and
// array element reversed). Each record is checked whole before its first byte is
// written, so a refused record leaves the stream as it was:
//   a member or element whose value is not of its declared type throws
//   "varitype::getv() type error!"; an invalid declared type code "invalid type
//   code"; a string beyond kMaxStringLength "string too long"; nesting beyond
//   kMaxRecordDepth "record nested too deeply"; a record beyond kMaxRecordBytes
//   "record too large".
// Failures of the stream itself pass through.
class RecordWriter {
public:
    explicit RecordWriter(BIO* bio, bool foreign = false);

    void writeStruct(const cNameSpace& ns);
    void writeArray(const cArray& array);
    void writeStructArray(const cNameSpaceArray& nsa);

private:
    // Stored size of a struct record at depth, by the declared types; checks as above.
    int64_t structSize(const cNameSpace& ns, int depth) const;
    int64_t structArraySize(const cNameSpaceArray& nsa, int depth) const;
    int64_t arraySize(const cArray& array) const;

    void emitStruct(const cNameSpace& ns, int depth);
    void emitStructArray(const cNameSpaceArray& nsa, int depth);
    void emitArray(const cArray& array);
    void put(const void* field, int width);

    BIO* bio;
    bool foreign;
};
